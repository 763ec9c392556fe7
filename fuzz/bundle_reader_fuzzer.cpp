#include "platform/linux/linux_system_extensions.h"

#include <QString>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* identifier = "org.lumivane.tunnel";

// An install tree made once per run: a bundle holding a program, a plain file, a folder with a
// program and a link to a program outside the bundle, which sits beside it.
struct InstallTree {
    fs::path root;
    fs::path bundle;

    InstallTree() {
        std::string pattern = (fs::temp_directory_path() / "bundle-fuzz-XXXXXX").string();
        root = mkdtemp(pattern.data());
        bundle = root / "Contents/Library/SystemExtensions" /
                 (std::string(identifier) + ".systemextension");
        fs::create_directories(bundle / "folder");
        program(bundle / "run");
        program(bundle / "folder" / "inner");
        std::ofstream(bundle / "data") << "data";
        program(root / "outside");
        fs::create_symlink(root / "outside", bundle / "away");
        fs::create_symlink("../folder", bundle / "folder" / "up");
    }
    ~InstallTree() { fs::remove_all(root); }

    static void program(const fs::path& path) {
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, fs::perms::owner_all);
    }
};

std::string real(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

} // namespace

// An information file of any content: no bundle, or one whose program is an executable file
// inside the bundle folder, named by its real path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const InstallTree tree;
    {
        std::ofstream info(tree.bundle / "Info.json", std::ios::binary | std::ios::trunc);
        info.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto bundle = lumivane::platform::readExtensionBundle(
        QString::fromStdString(tree.root.string()), QString::fromLatin1(identifier));
    if (!bundle)
        return 0;
    const std::string program = bundle->executable.toStdString();
    const std::string folder = real(tree.bundle.string());
    struct stat status {};
    if (bundle->path.toStdString() != folder || real(program) != program ||
        !program.starts_with(folder + "/") || stat(program.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode) || access(program.c_str(), X_OK) != 0)
        std::abort();
    return 0;
}
