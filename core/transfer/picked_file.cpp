#include "core/transfer/picked_file.h"

#include <filesystem>
#include <system_error>

std::optional<PickedFile> pickedFile(const std::string& text) {
    namespace fs = std::filesystem;
    if (text.empty()) return std::nullopt;
    std::error_code failed;
    if (!fs::is_regular_file(fs::path(text), failed)) return std::nullopt;
    const fs::path whole = fs::absolute(fs::path(text), failed);
    if (failed) return std::nullopt;
    return PickedFile{whole.string(), whole.parent_path().string()};
}
