// What the text of a file picker names. The picker reports every change of its text field,
// each key included, so only a text that names an existing regular file is a pick.
#pragma once

#include <filesystem>
#include <optional>

struct PickedFile {
    std::filesystem::path path;    // absolute, as the file dialog gives it
    std::filesystem::path folder;  // the file's folder, where the dialog moves the working folder
};

// The file `text` names when it is an existing regular file (a link to one counts); a
// relative text is taken from the working folder. Nothing for an empty text, a missing file,
// a folder, a device or a pipe, and so for a path cut short while it is being typed.
std::optional<PickedFile> pickedFile(const std::filesystem::path& text);
