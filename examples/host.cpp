// host.cpp - a small host of the property-file module, built on the C++
// helper zrpropfile.hpp.
//
//     zrpropfile_example SETTINGS [MODULE]
//
// Loads SETTINGS (a missing file is a first run: it starts from defaults),
// reads values found in each of the ways a value can be found, as text and
// typed, changes one, lists what a dialog inherits, walks the window's
// items and shows the messages for a value that is not there and for one
// that is not a number.  MODULE defaults to the module's name, which the
// dynamic loader looks up.  SETTINGS itself is left as it was.
#include <cstdio>

#include "zrpropfile.hpp"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SETTINGS [MODULE]\n", argv[0]);
        return 2;
    }
    zr::Module module(argc > 2 ? argv[2] : zr::kModuleFile);
    zr::PropFile settings(module);
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().text.c_str());
        return 1;
    }
    switch (settings.load(argv[1])) {
    case zr::LoadStatus::Loaded:
        break;
    case zr::LoadStatus::Missing:
        std::printf("%s: not there yet, starting from defaults\n", argv[1]);
        break;
    default: // unreadable, or not a property file
        std::fprintf(stderr, "%s\n", settings.error().text.c_str());
        return 1;
    }

    // Own, inherited through the dialog's parent link, and from "default".
    for (const char *path : {"window/title", "dialog/width", "dialog/font/family"})
        std::printf("%s = %s\n", path, settings.get(path).value_or("(none)").c_str());

    // Typed: the fallback stands in for a missing value only.
    int width = settings.get("dialog/width", 640).value_or(640);
    double scale = settings.get("window/scale", 1.0).value_or(1.0);
    std::printf("dialog is %d wide at scale %g\n", width, scale);

    // The binary interface's own strings are UTF-16; numbers go in typed.
    settings.set(u"window/width", 1024);
    std::printf("dialog/width = %d\n", settings.get<int>("dialog/width").value_or(0));

    if (auto names = settings.enumerate("dialog"))
        for (const std::string &name : *names)
            std::printf("dialog has %s\n", name.c_str());

    for (const zr::Item &item : settings.walk("window"))
        std::printf("%*s%s%s%s\n", static_cast<int>(2 * item.depth), "", item.name.c_str(),
                    item.value ? " = " : "", item.value.value_or("").c_str());

    if (!settings.get("window/missing"))
        std::printf("window/missing: %s\n", settings.error().text.c_str());
    if (!settings.get<int>("window/title"))
        std::printf("window/title: %s\n", settings.error().text.c_str());
    return 0;
}
