// host.cpp - a small host of the property-file module, built on the C++
// helper zrpropfile.hpp.
//
//     zrpropfile_example SETTINGS [MODULE]
//
// Loads SETTINGS, reads values found in each of the ways a value can be
// found, changes one, lists what a dialog inherits and shows the module's
// message for a property that is not there.  MODULE defaults to the
// module's name, which the dynamic loader looks up.
#include <cstdio>

#include "zrpropfile.hpp"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SETTINGS [MODULE]\n", argv[0]);
        return 2;
    }
    zr::Module module(argc > 2 ? argv[2] : zr::kModuleFile);
    zr::PropFile settings(module);
    if (!settings || !settings.load(argv[1])) {
        std::fprintf(stderr, "%s\n", settings.error().text.c_str());
        return 1;
    }

    // Own, inherited through the dialog's parent link, and from "default".
    for (const char *path : {"window/title", "dialog/width", "dialog/font/family"})
        std::printf("%s = %s\n", path, settings.get(path).value_or("(none)").c_str());

    // The binary interface's own strings are UTF-16.
    settings.set(u"window/width", u"1024");
    std::printf("dialog/width = %s\n", settings.get("dialog/width").value_or("(none)").c_str());

    if (auto names = settings.enumerate("dialog"))
        for (const std::string &name : *names)
            std::printf("dialog has %s\n", name.c_str());

    if (!settings.get("window/missing"))
        std::printf("window/missing: %s\n", settings.error().text.c_str());
    return 0;
}
