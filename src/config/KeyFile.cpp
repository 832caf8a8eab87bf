// The key file: a passphrase kept in a file of its own, so that it never
// stands on a command line or in the program.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "ConfigSecret.h"

long ReadKeyFile(const std::string& keyFile, CSecret& key) {
    key.Clear();
    // Without a buffer: a stream's buffer would keep a copy of the file's
    // first bytes after the stream is gone.
    std::ifstream in;
    in.rdbuf()->pubsetbuf(nullptr, 0);
    // The path is UTF-8; on Windows a path that is not valid UTF-8 names no file.
    try {
        in.open(std::filesystem::u8path(keyFile), std::ios::binary);
    } catch (const std::system_error&) {
        return CONFIG_IO_ERROR;
    }
    if (!in) return CONFIG_IO_ERROR;
    for (char byte = 0; in.get(byte) && byte != '\n';) key.Append(byte);
    if (in.bad()) {
        key.Clear();
        return CONFIG_IO_ERROR;
    }
    if (!key.Empty() && key.Data()[key.Size() - 1] == '\r') key = CSecret(key.Data(), key.Size() - 1);
    return key.Empty() ? CONFIG_KEY : CONFIG_OK;
}

long ReadKeyFile(const std::string& keyFile, std::string& key) {
    WipeSecret(key);
    CSecret secret;
    const long rc = ReadKeyFile(keyFile, secret);
    if (rc == CONFIG_OK) key.assign(secret.Data(), secret.Size());
    return rc;
}
