// The key file: a passphrase kept in a file of its own, so that it never
// stands on a command line or in the program.
#include <filesystem>
#include <fstream>
#include <system_error>
#include <string>

#include "ConfigFile.h"
#include "config/Cipher.h"

long ReadKeyFile(const std::string& keyFile, std::string& key) {
    tevo::config::WipeKey(key);
    // The path is UTF-8; on Windows a path that is not valid UTF-8 names no file.
    std::ifstream in;
    try {
        in.open(std::filesystem::u8path(keyFile), std::ios::binary);
    } catch (const std::system_error&) {
        return CONFIG_IO_ERROR;
    }
    if (!in) return CONFIG_IO_ERROR;
    std::getline(in, key);
    if (in.bad()) {
        tevo::config::WipeKey(key);
        return CONFIG_IO_ERROR;
    }
    if (!key.empty() && key.back() == '\r') key.pop_back();
    return key.empty() ? CONFIG_KEY : CONFIG_OK;
}
