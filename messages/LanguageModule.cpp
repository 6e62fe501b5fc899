/*
 * Reads language module files into texts keyed by message id and texts keyed by control and
 * property, and holds the one module the process treats as current. Load reads the whole file and
 * passes it to Parse, which fills the two maps. The free functions replace or clear the current
 * module, which is kept in a function-local unique_ptr. The pointer CurrentLanguageModule returns
 * is valid only until the current module is next replaced or cleared.
 */
#include "messages/LanguageModule.h"

#include "base/NumberText.h"

#include <fstream>
#include <memory>
#include <sstream>

namespace {
// Any other backslash, and one at the very end of the text, is copied as it stands.
std::string Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::unique_ptr<LanguageModule>& Current() {
    static std::unique_ptr<LanguageModule> current;
    return current;
}
} // namespace

bool LanguageModule::Load(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    // A read error returns before the maps are cleared, so a failed Load keeps the texts the
    // module already had.
    if (file.bad())
        return false;
    texts_.clear();
    formTexts_.clear();
    Parse(content.str());
    path_ = path;
    return true;
}

void LanguageModule::Parse(const std::string& content) {
    std::istringstream lines(content);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        // A UTF-8 byte order mark is stripped from the first line only, so the first key still
        // parses as a number.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        first = false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        std::string key = line.substr(0, tab);
        std::string text = Unescape(line.substr(tab + 1));
        long long id = 0;
        // A later line with the same key replaces an earlier one. A key that parses as a number
        // above 65535 or below 0 is dropped, and a key that is not a number counts only if it
        // holds a dot.
        if (numbertext::ParseInteger(key, id)) {
            if (id >= 0 && id <= 0xFFFF)
                texts_[static_cast<std::uint16_t>(id)] = std::move(text);
        } else if (key.find('.') != std::string::npos) {
            formTexts_[key] = std::move(text);
        }
    }
}

std::string LanguageModule::Text(std::uint16_t id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
}

std::optional<std::string> LanguageModule::FormText(const std::string& objectName,
                                                    const std::string& property) const {
    auto it = formTexts_.find(objectName + "." + property);
    if (it == formTexts_.end())
        return std::nullopt;
    return it->second;
}

const LanguageModule* CurrentLanguageModule() {
    return Current().get();
}

bool LoadLanguageModule(const std::filesystem::path& path) {
    auto module = std::make_unique<LanguageModule>();
    if (!module->Load(path))
        return false;
    Current() = std::move(module);
    return true;
}

void SetCurrentLanguageModule(LanguageModule module) {
    Current() = std::make_unique<LanguageModule>(std::move(module));
}

void ClearLanguageModule() {
    Current().reset();
}
