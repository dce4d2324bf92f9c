// genprops.cpp - writes the property files the benchmarks read.
//
// zr_genprops <folder> [name...]: writes props-100k, props-1m, props-10m and
// props-flat-1m (or the ones named), each in the 8-bit form (.xml) and the
// UTF-16 form (-w.xml), byte for byte as a save of the same tree writes them.  The trees look like
// real settings: a "default" section and then sections of groups of keys
// (three levels, some keys with a fourth level of subkeys), ASCII names and
// values of 5 to 30 characters, a few values that need escapes and a few
// parent links.  The flat tree has hundreds of groups directly below the
// root instead (two levels, some keys with a third), with shorter names and
// values: about 1 MB, 22,000 items and 860 groups.  The content depends only
// on the shape and size, so every run measures the same files.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// A small deterministic generator (xorshift64*): the same files on every
// machine and standard library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // A number in lo .. hi.
    int between(int lo, int hi) { return lo + static_cast<int>(next() % uint64_t(hi - lo + 1)); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    template <size_t N>
    char pick(const char (&set)[N]) { return set[next() % (N - 1)]; }

private:
    uint64_t state_;
};

constexpr char kNameStart[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kNameRest[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-";
constexpr char kValueUnits[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               ".,:;-_+=/()[]#%!?*";
constexpr char kEscaped[] = "<>&\"'";

// The lengths of names and values, and how many keys a group has.
struct Shape {
    int nameMin, nameMax, valueMin, valueMax;
    int keysMin, keysMax;
    int subkeysPercent; // keys with subkeys
};
constexpr Shape kSections = {5, 30, 5, 30, 8, 20, 10};
constexpr Shape kFlat = {4, 16, 4, 24, 12, 32, 5};

// A name of the shape's length that the property name rule accepts.
std::string makeName(Random &random, const Shape &shape) {
    std::string name(1, random.pick(kNameStart));
    for (size_t n = static_cast<size_t>(random.between(shape.nameMin, shape.nameMax));
         name.size() < n;)
        name += random.pick(kNameRest);
    return name;
}

// Names for one item's children, pairwise different.
std::vector<std::string> makeNames(Random &random, const Shape &shape, int count) {
    std::set<std::string> seen;
    std::vector<std::string> names;
    while (static_cast<int>(names.size()) < count) {
        std::string name = makeName(random, shape);
        if (seen.insert(name).second)
            names.push_back(name);
    }
    return names;
}

// A value of the shape's length; about one in thirty holds a character
// that the file escapes.
std::string makeValue(Random &random, const Shape &shape) {
    std::string value;
    for (size_t n = static_cast<size_t>(random.between(shape.valueMin, shape.valueMax));
         value.size() < n;)
        value += random.pick(kValueUnits);
    if (random.chance(3))
        value[random.next() % value.size()] = random.pick(kEscaped);
    return value;
}

// The file's escaping of an ASCII text.
std::string escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// The lines of the 8-bit form; level 1 is a child of the root element.
class Document {
public:
    // A start tag (the item has children) or an empty-element tag.
    void tag(int level, const std::string &name, const std::string *value,
             const std::string *parent, bool hasChildren) {
        text_.append(3 * size_t(level), ' ');
        text_ += "<" + name;
        if (value)
            text_ += " value=\"" + escape(*value) + "\"";
        if (parent)
            text_ += " parent=\"" + escape(*parent) + "\"";
        text_ += hasChildren ? ">\r\n" : "/>\r\n";
    }
    void end(int level, const std::string &name) {
        text_.append(3 * size_t(level), ' ');
        text_ += "</" + name + ">\r\n";
    }
    size_t size() const { return text_.size(); }
    std::string finish() const {
        return "<?xml version=\"1.0\" ?>\r\n<!-- ZR PROPERTY FILE -->\r\n<zrproperty>\r\n" +
               text_ + "</zrproperty>\r\n";
    }

private:
    std::string text_;
};

struct Counts {
    int sections = 0, groups = 0, items = 0, links = 0;
};

class Generator {
public:
    Generator(size_t target, bool flat)
        : random_((flat ? 0xF1A70000 : 0x5EED0000) + target), target_(target),
          shape_(flat ? kFlat : kSections) {}

    // The sections' tree, or with `flat` groups directly below the root.
    std::string run(bool flat) {
        if (flat)
            flatGroups();
        else
            sections();
        return doc_.finish();
    }
    const Counts &counts() const { return counts_; }

private:
    void sections() {
        section("default", 3);
        while (doc_.size() < target_)
            section(makeName(random_, shape_), 29);
    }

    // A top-level item with about `groups` groups, fewer when the target
    // is reached.
    void section(const std::string &name, int groups) {
        doc_.tag(1, name, nullptr, nullptr, true);
        ++counts_.sections;
        ++counts_.items;
        for (const std::string &group : makeNames(random_, shape_, groups)) {
            writeGroup(2, name + "/" + group, group);
            if (doc_.size() >= target_)
                break;
        }
        doc_.end(1, name);
    }

    // Groups of pairwise different names below the root until the target is
    // reached.
    void flatGroups() {
        for (std::set<std::string> seen; doc_.size() < target_;) {
            std::string name = makeName(random_, shape_);
            if (seen.insert(name).second)
                writeGroup(1, name, name);
        }
    }

    // A link to an earlier key or, when `group`, to that key's group.
    std::string link(bool group) {
        const std::string &key = keys_[random_.next() % keys_.size()];
        ++counts_.links;
        return group ? key.substr(0, key.rfind('/')) : key;
    }

    // A group: keys with values, some with subkeys, now and then a key that
    // takes its value through a parent link; a few groups inherit the keys
    // of an earlier group.
    void writeGroup(int level, const std::string &path, const std::string &name) {
        bool linking = keys_.size() > 100;
        std::string groupLink = linking && random_.chance(3) ? link(true) : std::string();
        doc_.tag(level, name, nullptr, groupLink.empty() ? nullptr : &groupLink, true);
        ++counts_.groups;
        ++counts_.items;
        int keys = random_.between(shape_.keysMin, shape_.keysMax);
        for (const std::string &key : makeNames(random_, shape_, keys)) {
            ++counts_.items;
            if (linking && random_.chance(1)) {
                std::string keyLink = link(false);
                doc_.tag(level + 1, key, nullptr, &keyLink, false);
                continue;
            }
            std::string value = makeValue(random_, shape_);
            keys_.push_back(path + "/" + key);
            bool subkeys = random_.chance(shape_.subkeysPercent);
            doc_.tag(level + 1, key, &value, nullptr, subkeys);
            if (!subkeys)
                continue;
            for (const std::string &sub : makeNames(random_, shape_, random_.between(2, 4))) {
                std::string subValue = makeValue(random_, shape_);
                doc_.tag(level + 2, sub, &subValue, nullptr, false);
                ++counts_.items;
            }
            doc_.end(level + 1, key);
        }
        doc_.end(level, name);
    }

    Random random_;
    size_t target_;
    const Shape &shape_;
    Document doc_;
    Counts counts_;
    std::vector<std::string> keys_; // paths of the keys with a value so far
};

bool writeFile(const std::string &path, const std::string &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// The UTF-16 form of an ASCII document: the byte-order mark, then every
// character as one little-endian unit.
std::string utf16(const std::string &ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [name...]\n", argv[0]);
        return 2;
    }
    const struct {
        const char *name;
        size_t bytes;
        bool flat;
    } sizes[] = {{"props-100k", 100'000, false},
                 {"props-1m", 1'000'000, false},
                 {"props-10m", 10'000'000, false},
                 {"props-flat-1m", 1'000'000, true}};
    std::set<std::string> wanted(argv + 2, argv + argc);
    const bool all = wanted.empty();
    for (const auto &size : sizes) {
        if (!wanted.erase(size.name) && !all)
            continue;
        Generator generator(size.bytes, size.flat);
        std::string text = generator.run(size.flat);
        std::string base = std::string(argv[1]) + "/" + size.name;
        if (!writeFile(base + ".xml", text) || !writeFile(base + "-w.xml", utf16(text))) {
            std::fprintf(stderr, "cannot write %s\n", base.c_str());
            return 1;
        }
        const Counts &c = generator.counts();
        std::printf("%s: %zu bytes, %d sections, %d groups, %d items, %d parent links\n",
                    size.name, text.size(), c.sections, c.groups, c.items, c.links);
    }
    for (const std::string &unknown : wanted)
        std::fprintf(stderr, "no such file to generate: %s\n", unknown.c_str());
    return wanted.empty() ? 0 : 2;
}
