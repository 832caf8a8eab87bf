// Server URIs in the tool (ServerUri.h): which names are stores on a server,
// and how one is shown without its password.
#include <string>

#include <gtest/gtest.h>

#include "ServerUri.h"

namespace tevo::tool {
namespace {

TEST(ServerUriTest, TellsServerUrisFromFilesAndShowsThemWithoutThePassword) {
    const struct {
        const char* path;
        bool server;
        const char* shown;
    } cases[] = {
        {"postgresql://user:secret@host/db", true, "postgresql://user@host/db"},
        {"postgres://user:secret@host:5432/db", true, "postgres://user@host:5432/db"},
        {"PostgreSQL://user:secret@host/db", true, "PostgreSQL://user@host/db"},
        {"postgresql://user@host/db", true, "postgresql://user@host/db"},
        {"postgresql://host/db", true, "postgresql://host/db"},
        {"postgresql://", true, "postgresql://"},
        // '@' in the password, percent-encoded and not.
        {"postgresql://user:p%40ssword@host/db", true, "postgresql://user@host/db"},
        {"postgresql://user:p@ss@host/db", true, "postgresql://user@host/db"},
        {"postgresql://user:se/cret@host/db", true, "postgresql://user@host/db"},
        // No user, no host.
        {"postgresql://:secret@host/db", true, "postgresql://@host/db"},
        {"postgresql://u:secret@/nodb?host=/nonexistent", true, "postgresql://u@/nodb?host=/nonexistent"},
        // An IPv6 host: its colons are not a password's.
        {"postgresql://[::1]:5432/db", true, "postgresql://[::1]:5432/db"},
        {"postgresql://u:secret@[::1]:5432/db", true, "postgresql://u@[::1]:5432/db"},
        {"postgresql://[::1]/db?password=secret", true, "postgresql://[::1]/db"},
        // The password parameter first, in the middle, last, alone, without a
        // value, with an encoded name; others kept in their order.
        {"postgresql://h/db?password=secret&sslmode=require", true, "postgresql://h/db?sslmode=require"},
        {"postgresql://h/db?sslmode=require&password=secret&application_name=x", true,
         "postgresql://h/db?sslmode=require&application_name=x"},
        {"postgresql://h/db?sslmode=require&password=secret", true, "postgresql://h/db?sslmode=require"},
        {"postgresql://h/db?password=secret", true, "postgresql://h/db"},
        {"postgresql://h/db?password", true, "postgresql://h/db"},
        {"postgresql://h/db?pass%77ord=secret", true, "postgresql://h/db"},
        {"postgresql://h/db?passwords=1&user=password", true, "postgresql://h/db?passwords=1&user=password"},
        {"postgresql://u:secret@h/db?user=v&password=secret2", true, "postgresql://u@h/db?user=v"},
        // Files: shown as they are, also with "://" or '@' in them.
        {"repository.db", false, "repository.db"},
        {"dir/postgresql://u:secret@h/db", false, "dir/postgresql://u:secret@h/db"},
        {"./postgresql://u:secret@h/db", false, "./postgresql://u:secret@h/db"},
        {"backup://u:p@h", false, "backup://u:p@h"},
        {"postgresql:/h/db", false, "postgresql:/h/db"},
        {"C:\\kb\\user:pass@x.db", false, "C:\\kb\\user:pass@x.db"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.server, IsServerUri(c.path));
        EXPECT_EQ(c.shown, RedactedUri(c.path));
    }
}

}  // namespace
}  // namespace tevo::tool
