// telvanor-send's option parser on any argument list (the input split at NUL
// bytes): it never crashes, a refusal says why in one printable line, and
// what it accepts, written out plainly (the texts back in UTF-8, the script
// after --), parses again to the same options; after -- any text, even one
// that begins with '-', is the script.
#include "cli/SendOptions.h"
#include "cli/Utf8.h"
#include "fuzz/Arguments.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_send: %s\n", what);
    std::abort();
}

cli::SendRequest Parse(std::vector<std::string> args, cli::SendOptions& options, std::string& error) {
    args.insert(args.begin(), "telvanor-send");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return cli::ParseSendOptions(static_cast<int>(args.size()), argv.data(), options, error);
}

bool Same(const cli::SendOptions& a, const cli::SendOptions& b) {
    return a.keys == b.keys && a.keyDelay == b.keyDelay && a.activate == b.activate && a.title == b.title &&
           a.className == b.className && a.script == b.script && a.exact == b.exact &&
           a.caseSensitive == b.caseSensitive && a.strict == b.strict && a.dump == b.dump;
}

// The five bytes Windows-1252 leaves undefined have no way back from UTF-8.
bool Undefined1252(const std::optional<std::string>& text) {
    return text && text->find_first_of("\x81\x8D\x8F\x90\x9D") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args = ArgumentsOf(data, size);
    cli::SendOptions options;
    std::string error;
    const cli::SendRequest request = Parse(args, options, error);
    if (request == cli::SendRequest::Refused) {
        if (error.empty()) Fail("refused without a reason");
        for (char c : cli::PrintableText(error))  // as the usage message shows it
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                Fail("a reason that is not one printable line");
        return 0;
    }
    if (!error.empty()) Fail("accepted with an error");
    if (request != cli::SendRequest::Run) return 0;
    if (!options.script) Fail("accepted without a script");
    if (Undefined1252(options.script) || Undefined1252(options.title) || Undefined1252(options.className))
        return 0;

    // After -- any text is the script, one that begins with '-' too.
    cli::SendOptions dashed;
    if (Parse({"--", "-" + cli::Cp1252ToUtf8(*options.script)}, dashed, error) != cli::SendRequest::Run ||
        dashed.script != "-" + *options.script)
        Fail("a script that begins with '-' is not taken after --");

    std::vector<std::string> plain = {"--keys=" + options.keys};
    if (options.keyDelay) plain.push_back("--key-delay=" + std::to_string(*options.keyDelay));
    if (options.activate) plain.push_back("--auto-activate=" + std::to_string(*options.activate));
    if (options.title) plain.push_back("--target-title=" + cli::Cp1252ToUtf8(*options.title));
    if (options.className) plain.push_back("--target-class=" + cli::Cp1252ToUtf8(*options.className));
    if (options.exact) plain.push_back("--exact");
    if (options.caseSensitive) plain.push_back("--case-sensitive");
    if (options.strict) plain.push_back("--strict");
    if (options.dump) plain.push_back("--dump");
    plain.push_back("--");
    plain.push_back(cli::Cp1252ToUtf8(*options.script));
    cli::SendOptions again;
    if (Parse(plain, again, error) != cli::SendRequest::Run || !Same(options, again))
        Fail("accepted options do not parse back");
    return 0;
}
