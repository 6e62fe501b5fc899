#pragma once
// A language module: a UTF-8 text file beside the program with the message
// table in one language and the texts of the forms. One line per text:
//   <id><TAB><text>                       a message table entry by its string id
//   <objectName>.<property><TAB><text>    a text of a form's control
// Blank lines and lines starting with '#' are skipped. In a text, a backslash
// followed by n, t or another backslash stands for a new line, a tab or a
// backslash. Modules are data only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class LanguageModule {
public:
    // Reads a module file; false (and nothing kept) when it cannot be read.
    bool Load(const std::filesystem::path& path);
    // Parses module text; lines that fit neither form are skipped.
    void Parse(const std::string& content);

    bool HasText(std::uint16_t id) const { return texts_.count(id) != 0; }
    // The text with that id; empty when the module does not hold it.
    std::string Text(std::uint16_t id) const;
    std::optional<std::string> FormText(const std::string& objectName, const std::string& property) const;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::map<std::uint16_t, std::string> texts_;
    std::map<std::string, std::string> formTexts_;
    std::filesystem::path path_;
};

// The text of an id of a message table (entries with `id` and `english`):
// the current module's (empty when the module lacks it), else the built-in English.
template <class Entry> std::string EnglishTextOf(const std::vector<Entry>& entries, std::uint16_t id) {
    for (const Entry& e : entries)
        if (e.id == id)
            return e.english;
    return {};
}
template <class Entry> std::string TableText(const std::vector<Entry>& entries, std::uint16_t id);

// The module of this process, or null when the built-in texts are current.
const LanguageModule* CurrentLanguageModule();
// Loads a module and makes it current. A module that does not load leaves the
// current one as it was.
bool LoadLanguageModule(const std::filesystem::path& path);
void SetCurrentLanguageModule(LanguageModule module);
void ClearLanguageModule();

template <class Entry> std::string TableText(const std::vector<Entry>& entries, std::uint16_t id) {
    if (const LanguageModule* module = CurrentLanguageModule())
        return module->Text(id);
    return EnglishTextOf(entries, id);
}
