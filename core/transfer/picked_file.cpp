/*
 * Checks the picker's text against the file system and returns its absolute form with its parent
 * folder.
 */
#include "core/transfer/picked_file.h"

#include <filesystem>
#include <system_error>

std::optional<PickedFile> pickedFile(const std::filesystem::path& text) {
    namespace fs = std::filesystem;
    if (text.empty()) return std::nullopt;
    std::error_code failed;
    // With the error_code overload a failed lookup gives false instead of throwing.
    if (!fs::is_regular_file(text, failed)) return std::nullopt;
    const fs::path whole = fs::absolute(text, failed);
    if (failed) return std::nullopt;
    return PickedFile{whole, whole.parent_path()};
}
