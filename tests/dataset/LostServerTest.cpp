// A PostgreSQL server lost under the dataset: the session ended by the server while the rows
// of a load are read and while a post writes inside a transaction, and the whole server
// restarted between two loads. Nothing half done stays, and the repaired link works.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "odbc/ODBCConst.h"
#include "odbc/ODBCErrors.h"
#include "support/UiServices.h"
#include "testsupport/OdbcTestEnv.h"

namespace kubrix {
namespace {

std::string BackendPid(TQelODBCConnection& c) {
    auto q = test::OpenQuery(c, "select pg_backend_pid()");
    return test::SlotText(*q, 0, *q->GetField(0));
}

//! Ends the session of pid from a connection of its own, and waits until it has gone.
void TerminateBackend(const std::string& pid) {
    auto killer = test::Connect(test::PgConnStr());
    auto q = test::OpenQuery(*killer, "select pg_terminate_backend(" + pid + ", 10000)");
    ASSERT_EQ(test::SlotText(*q, 0, *q->GetField(0)), "true");
}

std::string Column(TQelODBCConnection& c, const std::string& sql) {
    auto q = test::OpenQuery(c, sql);
    std::string out;
    for (int r = 0; r < q->RowCount(); ++r) out += (r ? ";" : "") + test::SlotText(*q, r, *q->GetField(0));
    return out;
}

bool IsLostLink(const std::string& message) {
    return message.rfind("57P01", 0) == 0 || message.rfind("08S01", 0) == 0;
}

constexpr int kRows = 3000;

// The rows arrive through a server cursor a few at a time, so that the session can be ended
// between two of them; the first progress report ends it once.
struct SlowLoad {
    std::unique_ptr<TQelODBCConnection> connection = test::Connect(test::PgConnStr() + ";UseDeclareFetch=1;Fetch=64");
    TComponent owner;
    TQelODBCClient* ds = new TQelODBCClient(&owner);
    std::string killedPid;

    SlowLoad() {
        ds->SetConnection(connection.get());
        ds->SetSQL_Select("select g as n, repeat('ж', 30) as pad from generate_series(1, " + std::to_string(kRows) +
                          ") g");
        ds->OnLoadProgress = [this](std::int64_t) {
            if (killedPid.empty()) {
                killedPid = BackendPid(*connection);
                TerminateBackend(killedPid);
            }
            return true;
        };
    }
};

TEST(LostServer, SessionEndedWhileTheRowsAreRead) {
    KUBRIX_REQUIRE_PG(true);
    struct Case {
        const char* name;
        bool confirm;  // the user is asked, and declines
    };
    for (const Case c : {Case{"repaired without asking", false}, Case{"repair declined", true}}) {
        SCOPED_TRACE(c.name);
        RecordingUiServices ui;
        UiServicesScope scope(ui);
        ui.Answers.push_back(IDNO);
        SlowLoad load;
        load.connection->ConfirmReconnect = c.confirm;
        if (!c.confirm) {
            // The link is repaired and the select runs again from the start: every row, once.
            load.ds->Open();
            EXPECT_FALSE(load.killedPid.empty());
            EXPECT_EQ(load.ds->RealRecordCount(), kRows);
            load.ds->Last();
            EXPECT_EQ(load.ds->FieldByName("n")->AsInteger(), kRows);
            EXPECT_NE(BackendPid(*load.connection), load.killedPid);
            continue;
        }
        try {
            load.ds->Open();
            ADD_FAILURE() << "the load went on without its server";
        } catch (const TCommunicationLinkFailureEx& e) {
            EXPECT_TRUE(IsLostLink(e.what())) << e.what();
        }
        ASSERT_EQ(ui.Messages.size(), 1u);
        EXPECT_EQ(ui.Messages[0].Text.rfind(kMsgConfirmReconnect, 0), 0u);
        EXPECT_TRUE(IsLostLink(ui.Messages[0].Text.substr(std::strlen(kMsgConfirmReconnect)))) << ui.Messages[0].Text;
        EXPECT_FALSE(load.ds->Active());
        EXPECT_EQ(load.ds->RealRecordCount(), 0);
        EXPECT_FALSE(load.connection->InTransaction());

        // The user repairs the link later: the same dataset loads on it.
        load.connection->Reconnect();
        load.ds->Open();
        EXPECT_EQ(load.ds->RealRecordCount(), kRows);
    }
}

// A post of two statements (the fields have different key scripts) in a transaction: the
// session ends after the first statement changed the row and before the second one runs.
TEST(LostServer, SessionEndedInThePostsTransaction) {
    KUBRIX_REQUIRE_PG(true);
    const std::string table = "lost_post_" + std::to_string(::getpid());
    auto connection = test::Connect(test::PgConnStr());
    test::Exec(*connection, "drop table if exists " + table);
    test::Exec(*connection, "create table " + table + " (id integer primary key, name varchar(20), qty integer)");
    for (bool callersTransaction : {false, true}) {
        SCOPED_TRACE(callersTransaction ? "the caller's transaction" : "the post's own transaction");
        test::Exec(*connection, "delete from " + table);
        test::Exec(*connection, "insert into " + table + " values (1, 'один', 5), (2, 'два', 7)");
        TComponent owner;
        auto* ds = new TQelODBCClient(&owner);
        ds->SetConnection(connection.get());
        ds->SetSQL_Select("select id, name, qty from " + table + " order by id");
        const struct {
            const char* field;
            const char* key;
        } scripts[] = {{"name", "id=:OLD_id"}, {"qty", "id=:OLD_id and qty=:OLD_qty"}};
        for (const auto& s : scripts) {
            IODBCField* f = AsODBCField(ds->FieldByName(s.field));
            f->SetTableName(table);
            f->SetUpdate_ValueScript(std::string(s.field) + "=:" + s.field);
            f->SetUpdate_KeyScript(s.key);
        }
        ds->SqlSettings().Update_mask = kUpdateMaskPlain;
        ds->SqlSettings().Update_CheckRowCount = true;
        ds->Open();
        const std::string pid = BackendPid(*connection);
        bool killed = false;
        ds->OnGetParamValue = [&](TQelODBCClient&, int, TQelODBCParam& p) {
            if (!killed && p.GetName() == "qty") {
                killed = true;
                TerminateBackend(pid);
            }
        };
        ds->First();
        ds->Edit();
        ds->FieldByName("name")->SetAsString("новое");
        ds->FieldByName("qty")->SetAsInteger(9);
        if (callersTransaction) connection->BeginTrans();
        try {
            ds->Post();
            ADD_FAILURE() << "posted without a server";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(kMsgTransactionLost, 0), 0u) << e.what();
        }
        ASSERT_TRUE(killed);
        EXPECT_FALSE(connection->InTransaction());
        // Nothing was written; the record, its before-image and the user's edit are as they were.
        EXPECT_EQ(Column(*connection, "select name || ':' || qty from " + table + " order by id"), "один:5;два:7");
        EXPECT_EQ(ds->State(), dsEdit);
        Variant v;
        ds->GetFieldValueFromBuffer(ds->FieldByName("name"), 0, v);
        EXPECT_EQ(v, Variant::FromAnsi("один"));
        EXPECT_EQ(ds->GetMemoryRecord(0)->OldData(), nullptr);
        EXPECT_EQ(ds->FieldByName("qty")->OldValue(), Variant::FromInt32(5));
        EXPECT_EQ(ds->FieldByName("name")->AsString(), "новое");

        // Posted again on the repaired link, then loaded again.
        ds->Post();
        EXPECT_EQ(Column(*connection, "select name || ':' || qty from " + table + " order by id"), "новое:9;два:7");
        ds->Close();
        ds->Open();
        EXPECT_EQ(ds->RealRecordCount(), 2);
        EXPECT_EQ(ds->FieldByName("name")->AsString(), "новое");
    }
    test::Exec(*connection, "drop table " + table);
}

// A cluster of this test's own, restarted between two loads of the same dataset.
class OwnCluster {
public:
    OwnCluster() : env_(TempName()) {
        ok_ = Run("bash '" + Script("pg-start.sh") + "' '" + env_ + "' >/dev/null") && ReadConnStr();
    }
    ~OwnCluster() { Run("bash '" + Script("pg-stop.sh") + "' '" + env_ + "'"); }
    bool Ok() const { return ok_; }
    const std::string& ConnStr() const { return connStr_; }
    bool Restart() { return Run("bash '" + Script("pg-restart.sh") + "' '" + env_ + "'"); }

private:
    static std::string TempName() {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/kubrix-own-pg-" + std::to_string(::getpid()) + ".sh";
    }
    // The scripts of the source tree: KUBRIX_SOURCE_DIR, else the folder above the build folder
    // the tests run in.
    static std::string Script(const char* name) {
        const char* root = std::getenv("KUBRIX_SOURCE_DIR");
        return std::string(root && *root ? root : "..") + "/scripts/" + name;
    }
    static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }
    bool ReadConnStr() {
        const std::string command = "bash -c '. \"" + env_ + "\" && printf %s \"$KUBRIX_PG_CONNSTR\"'";
        std::FILE* p = ::popen(command.c_str(), "r");
        if (!p) return false;
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) connStr_.append(buffer, n);
        return ::pclose(p) == 0 && !connStr_.empty();
    }

    std::string env_;
    std::string connStr_;
    bool ok_ = false;
};

TEST(LostServer, ServerRestartedBetweenTwoLoads) {
    KUBRIX_REQUIRE_PG(true);
    OwnCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << "could not start a cluster of the test's own";
    auto connection = test::Connect(cluster.ConnStr());
    TComponent owner;
    auto* ds = new TQelODBCClient(&owner);
    ds->SetConnection(connection.get());
    ds->SetSQL_Select("select g as n from generate_series(1, 10) g");
    ds->Open();
    EXPECT_EQ(ds->RealRecordCount(), 10);
    ds->Close();

    ASSERT_TRUE(cluster.Restart());
    ds->Open();
    EXPECT_EQ(ds->RealRecordCount(), 10);
    EXPECT_TRUE(connection->Connected());
}

}  // namespace
}  // namespace kubrix
