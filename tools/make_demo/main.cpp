// Makes the files of the sample account that the program copies into a new data folder: the account
// database of one language from its source data, the sample company's logo, and the picture of the cloud
// sign-in page.
//
//   make_demo account <language> <source.json> <output.tvr>
//   make_demo logo <output>
//   make_demo connecting <output>
//
// The account is made in sample_account.cpp, the pictures in pictures.cpp.
#include "tools/make_demo/make_demo.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "account") {
        make_account(args[1], args[2], args[3]);
    } else if (args.size() == 2 && args[0] == "logo") {
        write_atomically(args[1], logo_png());
    } else if (args.size() == 2 && args[0] == "connecting") {
        write_atomically(args[1], connecting_png());
    } else {
        std::fprintf(stderr, "usage: make_demo account <language> <source.json> <output.tvr>\n"
                             "       make_demo logo <output>\n"
                             "       make_demo connecting <output>\n");
        return 2;
    }
    return 0;
}
