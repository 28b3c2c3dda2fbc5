/*
 * Holds bytes in a growable in-memory stream with a read/write position, and compresses or
 * decompresses whole byte strings with zlib. ZipBytes and UnzipBytes hand zlib input and output in
 * pieces no larger than its 32-bit counters allow, and grow their output buffer as zlib fills it.
 * UnzipBytes caps the buffer at MaxUnzippedSize of the input length. PackStream and UnPackStream
 * replace a stream's content with the converted bytes, and only after the conversion has
 * succeeded.
 */
#include "support/ZipStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "support/ScopeGuard.h"

namespace kubrix {

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    // A position beyond the end, which Seek allows, reads nothing.
    if (position_ >= data_.size()) return 0;
    const std::size_t n = std::min(count, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
}

void TMemoryStream::Write(const void* data, std::size_t count) {
    if (count == 0) return;
    // Writing past the end grows the content, and any gap left by an earlier Seek beyond the end
    // is filled with zero bytes.
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, data, count);
    position_ += count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
    std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? Position() : Size();
    std::int64_t to = base + offset;
    // A negative target is clamped to 0; a target beyond the end is kept as it is.
    position_ = to < 0 ? 0 : static_cast<std::size_t>(to);
    return Position();
}

void TMemoryStream::Clear() {
    data_.clear();
    position_ = 0;
}

std::string TMemoryStream::TakeData() {
    std::string out = std::move(data_);
    // Clear resets the position as well as the moved-from string.
    Clear();
    return out;
}

namespace {

std::string ZlibMessage(const z_stream& z, int code) {
    return z.msg ? std::string(z.msg) : std::string(zError(code));
}

// zlib counts in 32-bit units: feed a long input in pieces.
constexpr std::size_t kChunk = std::numeric_limits<uInt>::max();

}  // namespace

std::string ZipBytes(std::string_view plain) {
    z_stream z{};
    int rc = deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) throw ECompressionError(ZlibMessage(z, rc));
    ScopeExit end([&] { deflateEnd(&z); });
    const std::size_t n = plain.size();
    // Room for the whole result at once; deflate's worst case is far below a tenth more.
    std::string out((n + n / 10 + 267) / 256 * 256, '\0');
    std::size_t in = 0, produced = 0;
    for (;;) {
        // The next piece of input is handed over only once zlib has consumed the previous one.
        if (z.avail_in == 0 && in < n) {
            const std::size_t take = std::min(kChunk, n - in);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data() + in));
            z.avail_in = static_cast<uInt>(take);
            in += take;
        }
        // The buffer grows in 256-byte steps if the starting estimate ever runs out.
        if (produced == out.size()) out.resize(out.size() + 256);
        const std::size_t room = std::min(kChunk, out.size() - produced);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = static_cast<uInt>(room);
        // Z_FINISH is passed only once all of the input has been handed to zlib, so the stream is
        // ended exactly once.
        rc = deflate(&z, in < n ? Z_NO_FLUSH : Z_FINISH);
        produced += room - z.avail_out;
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR only means that no progress was possible in this round; the loop grows the
        // buffer or supplies input and tries again.
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw ECompressionError(ZlibMessage(z, rc));
    }
    out.resize(produced);
    return out;
}

std::size_t MaxUnzippedSize(std::size_t packedSize) {
    // This test comes before the multiplication so that the product cannot overflow size_t. For
    // 100 packed bytes the bound is 103200; above about 1040447 packed bytes it is kMaxPlainBlob.
    if (packedSize > kMaxPlainBlob / kMaxDeflateRatio) return kMaxPlainBlob;
    return std::min(packedSize * kMaxDeflateRatio, kMaxPlainBlob);
}

std::string UnzipBytes(std::string_view packed) {
    const std::size_t n = packed.size();
    if (n == 0) throw EDecompressionError("empty value");
    z_stream z{};
    int rc = inflateInit2(&z, 15);
    if (rc != Z_OK) throw EDecompressionError(ZlibMessage(z, rc));
    ScopeExit end([&] { inflateEnd(&z); });
    // Starts at the input's length and doubles, never past what the input can expand to: the
    // size follows what inflate produces, within the bound of the bytes it is given.
    const std::size_t bound = MaxUnzippedSize(n);
    // The start size is the input length rounded up to 256, with a floor of 256, within the bound.
    // For 10 packed bytes it is 256, doubling to 512, 1024 and so on up to 10320.
    std::string out(std::min(std::max<std::size_t>((n + 255) / 256 * 256, 256), bound), '\0');
    std::size_t in = 0, produced = 0;
    for (;;) {
        if (z.avail_in == 0 && in < n) {
            const std::size_t take = std::min(kChunk, n - in);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + in));
            z.avail_in = static_cast<uInt>(take);
            in += take;
        }
        if (produced == out.size()) {
            // A whole stream stays below the bound (its header and trailer expand to nothing).
            if (out.size() >= bound)
                throw EDecompressionError(bound < kMaxPlainBlob ? "invalid compressed data"
                                                                 : "Decompressed value too large");
            // A new buffer of exactly that size: a string's own growth may round past the bound.
            std::string bigger(std::min(out.size() * 2, bound), '\0');
            std::memcpy(bigger.data(), out.data(), produced);
            out.swap(bigger);
        }
        const std::size_t room = std::min(kChunk, out.size() - produced);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_NEED_DICT) throw EDecompressionError("need dictionary");
        // Stalling with all input consumed and output room still free means the stream ended
        // before its trailer.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && in >= n && z.avail_out > 0) throw EDecompressionError("unexpected end of data");
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw EDecompressionError(ZlibMessage(z, rc));
    }
    out.resize(produced);
    return out;
}

void PackStream(TMemoryStream& stream) {
    stream.Seek(0);
    // The content is compressed before Clear, so a throw leaves the old bytes in place.
    std::string packed = ZipBytes(stream.Data());
    stream.Clear();
    stream.Write(packed.data(), packed.size());
    stream.Seek(0);
}

void UnPackStream(TMemoryStream& stream) {
    stream.Seek(0);
    std::string plain = UnzipBytes(stream.Data());
    stream.Clear();
    stream.Write(plain.data(), plain.size());
    stream.Seek(0);
}

}  // namespace kubrix
