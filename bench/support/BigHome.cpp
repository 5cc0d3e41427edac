#include "BigHome.h"

#include "GGUFBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell::bench {

namespace {

[[noreturn]] void failToWrite(const std::string& path) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
}

// The file's name: its number, or `length` hexadecimal digits that differ from the first on (a
// digest's), made from the number; with `modelLike`, ending in one of the extensions the walks for models
// list.
std::string fileName(int number, int length, bool modelLike) {
    if (modelLike) {
        static const char* const extensions[] = {".json", ".bin", ".safetensors"};
        return (length > 0 ? fileName(number, length, false) : "file" + std::to_string(number)) + extensions[number % 3];
    }
    if (length <= 0)
        return "file" + std::to_string(number) + ".txt";
    static const char digits[] = "0123456789abcdef";
    std::string name;
    quint64 state = quint64(number) * 0x9e3779b97f4a7c15ULL + 1;
    while (int(name.size()) < length) {
        // splitmix64: every number gives other digits.
        quint64 mixed = (state += 0x9e3779b97f4a7c15ULL);
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
        mixed ^= mixed >> 31;
        for (int nibble = 0; nibble < 16 && int(name.size()) < length; ++nibble, mixed >>= 4)
            name.push_back(digits[mixed & 0xf]);
    }
    return name;
}

} // namespace

void makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            failToWrite(prefix);
        if (slash == std::string::npos)
            return;
    }
}

void putFile(const std::string& path, const std::string& contents, long long size) {
    makeFolders(path.substr(0, path.rfind('/')));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        failToWrite(path);
    if (::write(fd, contents.data(), contents.size()) != ssize_t(contents.size()) ||
        (size > (long long)contents.size() && ::ftruncate(fd, off_t(size)) != 0))
        failToWrite(path);
    ::close(fd);
}

std::string smallGGUFHeader() {
    GGUFBytes header;
    header.opening(0, 1);
    header.text("general.architecture");
    header.integer(GGUFBytes::string, 4);
    header.text("llama");
    return header.bytes;
}

std::string namedGGUFHeader(const std::string& name) {
    GGUFBytes header;
    header.opening(0, 2);
    header.text("general.architecture");
    header.integer(GGUFBytes::string, 4);
    header.text("llama");
    header.text("general.name");
    header.integer(GGUFBytes::string, 4);
    header.text(name);
    return header.bytes;
}

void writeOrdinaryFiles(const std::vector<std::string>& roots, int from, int to, int nameLength,
                        const std::string& contents, bool modelLikeNames) {
    const int rootCount = int(roots.size());
    for (int i = from; i < to; ++i) {
        const int spread = i / rootCount;
        const std::string folder = roots[std::size_t(i % rootCount)] + "/misc/a" + std::to_string(spread % 10) +
                                   "/b" + std::to_string((spread / 10) % 10) + "/c" +
                                   std::to_string((spread / 100) % 25);
        const std::string path = folder + '/' + fileName(i, nameLength, modelLikeNames);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 && errno == ENOENT) {
            makeFolders(folder);
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        }
        if (fd < 0 || ::write(fd, contents.data(), contents.size()) != ssize_t(contents.size()))
            failToWrite(path);
        ::close(fd);
    }
}

void writeGGUFLibrary(const std::string& folder, int count) {
    static const char* const families[] = {"Llama", "Mistral", "Qwen", "Gemma", "Phi", "DeepSeek", "Falcon", "Yi"};
    static const char* const sizes[] = {"1B", "3B", "7B", "8B", "13B", "14B", "32B", "70B"};
    constexpr long long weightBytes = 512LL * 1024 * 1024;
    for (int i = 0; i < count; ++i) {
        // A name of its own, as each converted model carries.
        const std::string name =
            std::string(families[i % 8]) + ' ' + std::to_string(i) + ' ' + sizes[(i / 8) % 8] + " Instruct";
        putFile(folder + "/shelf" + std::to_string(i / 100) + "/model" + std::to_string(i) + ".gguf",
                namedGGUFHeader(name), weightBytes);
    }
}

} // namespace tarnwell::bench
