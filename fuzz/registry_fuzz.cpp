// Reads any bytes as the component registry's file. A file is read whole or refused with a
// message that names it; what was read writes out as a text that reads back to the same keys
// and values.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/Registry.h"

using namespace kubrix;

namespace {

std::string ScratchPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/kubrix-registry-fuzz." + std::to_string(::getpid());
}

void Write(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
}

struct Scratch {
    std::string path = ScratchPath();
    ~Scratch() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    Write(scratch.path, std::string(reinterpret_cast<const char*>(data), size));
    TFileRegistry registry;
    try {
        registry.Load(scratch.path);
    } catch (const ERegistryError& e) {
        if (std::string(e.what()).find(scratch.path) == std::string::npos || e.Writing) std::abort();
        return 0;
    }
    const std::string text = registry.Text();
    Write(scratch.path, text);
    TFileRegistry again;
    try {
        again.Load(scratch.path);
    } catch (const ERegistryError&) {
        std::abort();  // what the registry wrote it must read
    }
    if (again.Text() != text) std::abort();
    // Every key written is there, and removing one leaves nothing of it or below it.
    std::string first;
    std::size_t pos = 0;
    while ((pos = text.find("\n[", pos)) != std::string::npos) {
        const std::size_t end = text.find("]\n", pos);
        if (end == std::string::npos) std::abort();
        const std::string key = text.substr(pos + 2, end - pos - 2);
        if (!again.HasKey(key)) std::abort();
        if (first.empty()) first = key;
        pos = end;
    }
    if (!first.empty() && (!again.DeleteTree(first) || again.HasKey(first))) std::abort();
    return 0;
}
