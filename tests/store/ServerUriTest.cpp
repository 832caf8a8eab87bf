// Server URIs (include/ServerUri.h): which paths name a store on a server,
// and how every form of connection text is shown without its password; the
// cleaning of messages that quote such text (config/ServerUri.h).
#include <string>

#include <gtest/gtest.h>

#include "ServerUri.h"
#include "config/ServerUri.h"

namespace {

struct ShownCase {
    const char* label;
    const char* path;
    bool server;
    const char* shown;
};

// Every form in which the client library takes a password, and the forms in
// which a user types one, beside the paths that hold none.
const ShownCase kShownCases[] = {
    {"user part", "postgresql://user:secret@host/db", true, "postgresql://user@host/db"},
    {"short scheme and a port", "postgres://user:secret@host:5432/db", true, "postgres://user@host:5432/db"},
    {"scheme in another case", "PostgreSQL://user:secret@host/db", true, "PostgreSQL://user@host/db"},
    {"no password", "postgresql://user@host/db", true, "postgresql://user@host/db"},
    {"no user", "postgresql://host/db", true, "postgresql://host/db"},
    {"scheme alone", "postgresql://", true, "postgresql://"},
    // A password typed with the characters that end parts of a URI.
    {"'#' in the password", "postgresql://u:se#cret@h/db", true, "postgresql://u@h/db"},
    {"'/' in the password", "postgresql://u:se/cret@h/db", true, "postgresql://u@h/db"},
    {"'?' in the password", "postgresql://u:se?cret@h/db", true, "postgresql://u@h/db"},
    {"'?' and a query", "postgresql://u:se?cret@h/db?sslmode=require", true, "postgresql://u@h/db?sslmode=require"},
    {"'@' in the password", "postgresql://user:p@ss@host/db", true, "postgresql://user@host/db"},
    {"':' in the password", "postgresql://u:se:cret@h/db", true, "postgresql://u@h/db"},
    {"every one of them", "postgresql://u:a?b#c/d@e:f@h:5432/db?sslmode=require", true,
     "postgresql://u@h:5432/db?sslmode=require"},
    {"'/' and '?' in the password", "postgresql://u:se/cr?et@h/db?sslmode=x", true, "postgresql://u@h/db?sslmode=x"},
    {"percent-encoded '@'", "postgresql://user:p%40ssword@host/db", true, "postgresql://user@host/db"},
    {"percent-encoded '#' and '/'", "postgresql://u:se%23c%2Fret@h/db", true, "postgresql://u@h/db"},
    {"empty user", "postgresql://:secret@host/db", true, "postgresql://@host/db"},
    {"no host", "postgresql://u:secret@/nodb?host=/nonexistent", true, "postgresql://u@/nodb?host=/nonexistent"},
    {"several hosts", "postgresql://u:secret@h1:5432,h2:5433/db", true, "postgresql://u@h1:5432,h2:5433/db"},
    // An IPv6 host: its colons are not a password's.
    {"IPv6 host", "postgresql://[::1]:5432/db", true, "postgresql://[::1]:5432/db"},
    {"IPv6 host with a user", "postgresql://u:secret@[::1]:5432/db", true, "postgresql://u@[::1]:5432/db"},
    {"IPv6 host and a password parameter", "postgresql://[::1]/db?password=secret", true, "postgresql://[::1]/db"},
    // The password parameter first, in the middle, last, alone, without a
    // value, with an encoded name, with the characters of a URI in its value;
    // the others kept in their order.
    {"parameter first", "postgresql://h/db?password=secret&sslmode=require", true, "postgresql://h/db?sslmode=require"},
    {"parameter in the middle", "postgresql://h/db?sslmode=require&password=secret&application_name=x", true,
     "postgresql://h/db?sslmode=require&application_name=x"},
    {"parameter last", "postgresql://h/db?sslmode=require&password=secret", true, "postgresql://h/db?sslmode=require"},
    {"parameter alone", "postgresql://h/db?password=secret", true, "postgresql://h/db"},
    {"parameter without a value", "postgresql://h/db?password", true, "postgresql://h/db"},
    {"parameter twice", "postgresql://h/db?a=1&password=x&password=y&b=2", true, "postgresql://h/db?a=1&b=2"},
    {"encoded parameter name", "postgresql://h/db?pass%77ord=secret", true, "postgresql://h/db"},
    {"'@' and ':' in the parameter", "postgresql://h:5432/db?password=se@c:ret", true, "postgresql://h:5432/db"},
    {"'#' in the parameter", "postgresql://h/db?password=se#cret&sslmode=require", true,
     "postgresql://h/db?sslmode=require"},
    {"names like the password's", "postgresql://h/db?passwords=1&user=password", true,
     "postgresql://h/db?passwords=1&user=password"},
    {"both places", "postgresql://u:secret@h/db?user=v&password=secret2", true, "postgresql://u@h/db?user=v"},
    {"'@' in another parameter", "postgresql://h/db?application_name=a@b", true,
     "postgresql://h/db?application_name=a@b"},
    // Key=value connection strings: not a server's path for the store, but
    // shown without the password all the same.
    {"key=value", "host=h password=secret dbname=db", false, "host=h dbname=db"},
    {"key=value, password first", "password=secret host=h", false, "host=h"},
    {"key=value, blanks around '='", "host=h password = secret dbname=db", false, "host=h dbname=db"},
    {"key=value, quoted", "host=h password='se cr\\'et' dbname=db", false, "host=h dbname=db"},
    {"key=value, escaped blank", "host=h password=se\\ cret", false, "host=h"},
    {"key=value, quote left open", "host=h password='secret", false, "host=h"},
    {"key=value without a password", "host=h dbname=db", false, "host=h dbname=db"},
    // Files: shown as they are, also with "://", '@' or '=' in them.
    {"file", "repository.db", false, "repository.db"},
    {"file under a folder named like a URI", "dir/postgresql://u:secret@h/db", false, "dir/postgresql://u:secret@h/db"},
    {"file in ./", "./postgresql://u:secret@h/db", false, "./postgresql://u:secret@h/db"},
    {"another scheme", "backup://u:p@h", false, "backup://u:p@h"},
    {"one slash", "postgresql:/h/db", false, "postgresql:/h/db"},
    {"Windows path", "C:\\kb\\user:pass@x.db", false, "C:\\kb\\user:pass@x.db"},
    {"file with '=' and a blank", "a=b c.db", false, "a=b c.db"},
    {"empty", "", false, ""},
};

TEST(ServerUri, TellsServerUrisFromFilesAndShowsEveryFormWithoutThePassword) {
    for (const ShownCase& c : kShownCases) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.server, ConfigIsServerUri(c.path));
        EXPECT_EQ(c.shown, ConfigRedactedUri(c.path));
    }
}

TEST(ServerUri, AMessageQuotingTheConnectionLosesItsPasswords) {
    const struct {
        const char* label;
        const char* connection;
        const char* message;
        const char* clean;
    } cases[] = {
        {"the whole URI", "postgresql://u:se#cret@h/db", "cannot connect to postgresql://u:se#cret@h/db",
         "cannot connect to postgresql://u@h/db"},
        {"a piece of the user part", "postgresql://u:se%zzcret@h/db", "invalid percent-encoded token: \"se%zzcret\"",
         "invalid percent-encoded token: \"***\""},
        {"the decoded password", "postgresql://u:p%40ss@h/db", "password \"p@ss\" refused", "password \"***\" refused"},
        {"the client library's reading", "postgresql://u:pa55@x9y@h/db", "host \"x9y@h\" and password pa55",
         "host \"***@h\" and password ***"},
        {"a piece read as a port", "postgresql://u:se/cret@h/db", "invalid integer value \"se\" for port",
         "invalid integer value \"***\" for port"},
        {"a parameter's value", "postgresql://h/db?password=hunter2", "bad value hunter2", "bad value ***"},
        {"a key=value password", "host=h password='x y'", "no 'x y' here", "no '***' here"},
        {"nothing secret", "postgresql://u@h/db", "connection refused", "connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.clean, tevo::config::WithoutPasswords(c.message, c.connection));
    }
}

}  // namespace
