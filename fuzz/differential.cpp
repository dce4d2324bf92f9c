// differential.cpp - what one build of the module makes of many property
// files, printed a line per file so that two builds can be compared with
// diff: the load's outcome and message, the walk of the loaded tree and the
// outcome and bytes of a save in each form.  Each input is also loaded in
// the UTF-16 form (a byte-order mark, then each byte as a unit).  It uses
// nothing of the module but its public headers.
//
//   zr_differential MODULE LOCALE WORKDIR < list-of-files
//       one line per file: its name, then digests of what the build did
//   zr_differential --generate DIR COUNT SEED
//       writes COUNT hostile files into DIR, the same for the same SEED
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zrpropfile.hpp"

namespace {

std::string readFile(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &file, const std::string &bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// FNV-1a: short digests of long texts; a difference shows, its place is
// found by rerunning the two builds on that one file.
uint64_t digest(const std::string &bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A message with the scratch folder's name taken out: each build runs in a
// folder of its own.
std::string withoutFolder(std::string text, const std::string &folder) {
    for (size_t at; (at = text.find(folder)) != std::string::npos;)
        text.replace(at, folder.size(), "<work>");
    return text;
}

class Checker {
public:
    Checker(const zr::Module &module, std::string work) : module_(module), work_(std::move(work)) {}

    // One line: what the build made of file in both forms.
    std::string check(const std::string &file) {
        std::string bytes = readFile(file);
        std::string wide = "\xFF\xFE";
        for (char c : bytes)
            wide += {c, '\0'};
        std::string twin = work_ + "/input-w.xml";
        writeFile(twin, wide);
        return file + "\t" + outcome(file) + "\t" + outcome(twin);
    }

private:
    std::string failure(const zr::PropFile &props) const {
        zr::Error error = props.error();
        return std::to_string(error.code) + " " + withoutFolder(error.text, work_);
    }

    std::string walkDigest(zr::PropFile &props) const {
        std::ostringstream out;
        for (const zr::Item16 &item : props.walk(u"")) {
            out << zr::utf8(item.path) << '\x01' << item.depth << '\x01'
                << static_cast<int>(item.origin) << '\x01' << (item.value ? 'v' : '-')
                << zr::utf8(item.value.value_or(u"")) << '\x01' << (item.link ? 'l' : '-')
                << zr::utf8(item.link.value_or(u"")) << '\x02';
        }
        return hex(digest(out.str()));
    }

    std::string saveDigest(zr::PropFile &props, bool wide) const {
        std::string out = work_ + "/output.xml";
        std::remove(out.c_str());
        if (!props.save(zr::utf16(out), wide))
            return "save failed " + failure(props);
        return "saved " + hex(digest(readFile(out)));
    }

    std::string outcome(const std::string &file) {
        zr::PropFile props(module_);
        if (!props.load(zr::utf16(file)))
            return "load failed " + failure(props);
        return "loaded " + walkDigest(props) + " | " + saveDigest(props, false) + " | " +
               saveDigest(props, true);
    }

    const zr::Module &module_;
    std::string work_;
};

// ---- hostile files ---------------------------------------------------------

const char *const kHead = "<?xml version=\"1.0\" ?>\n<!-- ZR PROPERTY FILE -->\n<zrproperty>\n";

// Pieces of the format and of what breaks it, with NULs, references at
// and beyond the edges, bytes of other encodings and tag syntax in names.
const std::vector<std::string> kPieces = {
    "<zrproperty>", "</zrproperty>", "<zrproperty/>", "<?xml version=\"1.0\" ?>",
    "<!-- ZR PROPERTY FILE -->", "<", ">", "/>", "</", "<!--", "-->", "<?", "?>", "<!",
    " value=\"", " parent=\"", " value='", "value", "parent", "other=\"x\"", "\"", "'", "=",
    " ", "  ", "\t", "\n", "\r\n", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#x41;",
    "&#65;", "&#x20AC;", "&#x10000;", "&#x2F;", "&#x20;", "&#x3D;", "&#9;", "&#x3F;", "&#x21;",
    "&#x3C;", "&#0;", "&#xD800;", "&#x110000;", "&#xFFFFFFFFFFFF;", "&#;", "&#x;", "&",
    ";", "#", std::string(1, '\0'), std::string(3, '\0'), "a", "b", "default", "item",
    "x/y", "a b", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\xFE", "\x80", "\xFF\xFE", "%", "/",
};

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    std::string file() {
        std::string text = below(10) < 7 ? kHead : "";
        size_t parts = 1 + below(below(10) < 8 ? 40 : 400);
        for (size_t i = 0; i < parts; ++i)
            text += part();
        if (below(2))
            text += "</zrproperty>";
        return text;
    }

private:
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    std::string piece() { return kPieces[below(kPieces.size())]; }

    std::string name() {
        static const char kLetters[] = "abcxyzAZ09_-.";
        std::string text;
        for (size_t n = 1 + below(12); n > 0; --n)
            text += kLetters[below(sizeof kLetters - 1)];
        return below(8) ? text : text + piece();
    }

    // An element as the format has it, most of the time; else a piece.
    std::string part() {
        switch (below(8)) {
        case 0:
        case 1:
        case 2: {
            std::string tag = "<" + name();
            if (below(3))
                tag += " value=\"" + name() + (below(4) ? "" : piece()) + "\"";
            if (!below(4))
                tag += " parent=\"" + name() + "/" + name() + "\"";
            return tag + (below(2) ? "/>" : ">");
        }
        case 3:
            return "</" + name() + ">";
        case 4:
            if (!below(20))
                return std::string(1000 + below(3000), piece()[0]); // past the reader's 1 KiB
            return piece() + piece();
        default:
            return piece();
        }
    }

    std::mt19937 random_;
};

int generate(const std::string &folder, size_t count, uint32_t seed) {
    Generator generator(seed);
    for (size_t i = 0; i < count; ++i)
        writeFile(folder + "/gen-" + std::to_string(i) + ".xml", generator.file());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::string(argv[1]) == "--generate")
        return generate(argv[2], std::stoul(argv[3]), static_cast<uint32_t>(std::stoul(argv[4])));
    if (argc != 4) {
        std::cerr << "usage: zr_differential MODULE LOCALE WORKDIR < files\n"
                     "       zr_differential --generate DIR COUNT SEED\n";
        return 2;
    }
    if (!std::setlocale(LC_ALL, argv[2])) {
        std::cerr << "zr_differential: no locale " << argv[2] << "\n";
        return 2;
    }
    zr::Module module(argv[1]);
    if (!module) {
        std::cerr << "zr_differential: " << module.error().text << "\n";
        return 2;
    }
    Checker checker(module, argv[3]);
    for (std::string file; std::getline(std::cin, file);)
        std::cout << checker.check(file) << "\n";
    return 0;
}
