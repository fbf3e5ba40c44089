#include "platform/uinput/KeymapSources.h"

#include <xkbcommon/xkbcommon.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::uinput {

void KeymapFree::operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
void ContextFree::operator()(xkb_context* c) const { xkb_context_unref(c); }

ContextPtr quietContext() {
    ContextPtr ctx(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (ctx) xkb_context_set_log_level(ctx.get(), XKB_LOG_LEVEL_CRITICAL);
    return ctx;
}

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string describe(const KeymapNames& n) {
    std::string s = "layout '" + n.layout + "'";
    if (!n.variant.empty()) s += ", variant '" + n.variant + "'";
    if (!n.model.empty()) s += ", model '" + n.model + "'";
    if (!n.options.empty()) s += ", options '" + n.options + "'";
    return s;
}

bool valueCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("_-,:()+.", c));
}

// NAME=value, NAME="value" or NAME='value', after an optional "export", and an
// optional comment. Parsed by hand: a regular expression would cost every
// program that links this, telvanor-send included, its start-up.
bool parseDefaultsLine(std::string_view s, std::string_view& key, std::string_view& value) {
    std::size_t i = 0;
    const auto spaces = [&] {
        const std::size_t from = i;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        return i - from;
    };
    spaces();
    if (s.substr(i).starts_with("export")) {
        const std::size_t at = i;
        i += 6;
        if (spaces() == 0) i = at;
    }
    const std::size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) return false;
    key = s.substr(i, eq - i);
    if (key != "XKBMODEL" && key != "XKBLAYOUT" && key != "XKBVARIANT" && key != "XKBOPTIONS") return false;
    i = eq + 1;
    const char quote = i < s.size() && (s[i] == '"' || s[i] == '\'') ? s[i++] : '\0';
    const std::size_t from = i;
    while (i < s.size() && valueCharacter(s[i])) ++i;
    value = s.substr(from, i - from);
    if (quote && (i >= s.size() || s[i++] != quote)) return false;
    spaces();
    return i == s.size() || s[i] == '#';
}

}  // namespace

bool namesFromEnvironment(KeymapNames& names) {
    KeymapNames n{env("XKB_DEFAULT_MODEL"), env("XKB_DEFAULT_LAYOUT"), env("XKB_DEFAULT_VARIANT"),
                  env("XKB_DEFAULT_OPTIONS")};
    if (n.layout.empty()) return false;
    names = n;
    return true;
}

bool namesFromDefaults(const std::string& path, KeymapNames& names) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (!in) return false;
    KeymapNames n;
    char* buffer = nullptr;
    std::size_t size = 0;
    ssize_t length;
    while ((length = getline(&buffer, &size, in)) >= 0) {
        std::string_view text(buffer, static_cast<std::size_t>(length));
        if (text.ends_with('\n')) text.remove_suffix(1);
        std::string_view key, value;
        if (!parseDefaultsLine(text, key, value)) continue;
        (key == "XKBMODEL"     ? n.model
         : key == "XKBLAYOUT"  ? n.layout
         : key == "XKBVARIANT" ? n.variant
                               : n.options) = std::string(value);
    }
    std::free(buffer);
    std::fclose(in);
    if (n.layout.empty()) return false;
    names = n;
    return true;
}

KeymapPtr keymapFromNames(xkb_context* ctx, const KeymapNames& n) {
    const xkb_rule_names rules{
        nullptr, n.model.empty() ? nullptr : n.model.c_str(), n.layout.empty() ? nullptr : n.layout.c_str(),
        n.variant.empty() ? nullptr : n.variant.c_str(), n.options.empty() ? nullptr : n.options.c_str()};
    return KeymapPtr(xkb_keymap_new_from_names(ctx, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

CurrentKeymap currentKeymap(xkb_context* ctx, const std::string& defaultsPath) {
    CurrentKeymap out;
    auto note = [&](const std::string& p) { out.problems += (out.problems.empty() ? "" : "; ") + p; };
    if (!env("WAYLAND_DISPLAY").empty()) {
        std::string why;
        out.compositor = CompositorKeyboard::connect(ctx, why);
        if (out.compositor) {
            out.keymap.reset(xkb_keymap_ref(out.compositor->keymap()));
            out.origin = "the Wayland compositor";
            return out;
        }
        note(why);
    }
    KeymapNames names;
    if (namesFromEnvironment(names)) {
        if ((out.keymap = keymapFromNames(ctx, names))) {
            out.origin = "XKB_DEFAULT_LAYOUT (" + describe(names) + ")";
            return out;
        }
        note("XKB_DEFAULT_LAYOUT and friends name no keymap xkb knows (" + describe(names) + ")");
    }
    if (namesFromDefaults(defaultsPath, names)) {
        if ((out.keymap = keymapFromNames(ctx, names))) {
            out.origin = defaultsPath + " (" + describe(names) + ")";
            return out;
        }
        note(defaultsPath + " names no keymap xkb knows (" + describe(names) + ")");
    }
    out.keymap = keymapFromNames(ctx, KeymapNames{"pc105", "us", "", ""});
    out.origin = "the US layout";
    if (!out.keymap) note("xkb cannot build even the US layout: is xkb-data installed?");
    return out;
}

}  // namespace platform::uinput
