// Language module parser on arbitrary text: it takes every input, and what it
// keeps is only what the lines say.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "messages/LanguageModule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    LanguageModule module;
    module.Parse(content);
    // A message id needs a line of its own; the highest and lowest ids are probes.
    for (std::uint16_t id : {std::uint16_t{0}, std::uint16_t{65376}, std::uint16_t{65535}}) {
        const std::string text = module.Text(id);
        FuzzRequire(module.HasText(id) || text.empty(), "a missing id gives an empty text");
        FuzzRequire(text.size() <= size, "a text is no longer than the module");
    }
    if (auto text = module.FormText("btnOK", "text"))
        FuzzRequire(text->size() <= size, "a form text is no longer than the module");
    return 0;
}
