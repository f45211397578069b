#pragma once
#include "ast.h"
#include <string>
namespace fe {
struct ParseResult {
    bool ok = false;
    std::string errors;    // text for the error log, each line starting "Error: ", ending "\n"
    std::string warnings;  // lines starting "Warning: ", ending "\n"
};
// fromFile: the text came from a file on disk (a leading '#' line is blanked only then).
ParseResult parseProgram(const std::string &source, const std::string &filename, bool fromFile, Program &out);
}
