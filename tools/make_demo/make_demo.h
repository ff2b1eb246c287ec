// What the parts of make_demo give each other: stopping on an error, whole-file reading and writing,
// the pictures and the sample account.
#pragma once

#include <string>

// Tells what went wrong and ends the program with status 1.
[[noreturn]] void fail(const std::string& message);
std::string read_all(const std::string& path);
void write_atomically(const std::string& path, const std::string& bytes);

std::string logo_png();
std::string connecting_png();

void make_account(const std::string& language, const std::string& source_path, const std::string& output);
