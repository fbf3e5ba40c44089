#include "platform/ini/IniProfile.h"

#include "platform/ini/IniFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ini {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

// One line of the file: [begin, end) is its text, next is where the following
// line starts (after this one's line end, if any).
struct Line {
    size_t begin, end, next;
};

Line LineAt(std::string_view text, size_t pos) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return {pos, text.size(), text.size()};
    size_t end = nl;
    if (end > pos && text[end - 1] == '\r') --end;
    return {pos, end, nl + 1};
}

// "[name]" gives name; anything else gives nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    size_t close = line.find(']');
    if (close != std::string_view::npos) line = line.substr(0, close);
    return Trim(line);
}

bool IsComment(std::string_view trimmed) {
    return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
}

// "key=value" gives key; comments and lines without '=' give nothing.
std::optional<std::string_view> KeyOf(std::string_view line, size_t* equals = nullptr) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || IsComment(trimmed) || trimmed[0] == '[') return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    if (equals) *equals = eq;
    return Trim(line.substr(0, eq));
}

// Where one section and one key of it stand in the text.
struct Place {
    bool sectionFound = false;
    size_t header = 0;      // the header line's start
    size_t bodyEnd = 0;     // start of the next section's header, or the text's end
    size_t lastFilled = 0;  // end (after its line end) of the section's last non-blank line
    bool keyFound = false;
    Line key{};
    size_t equals = 0;  // offset of '=' within the key's line
};

// Only the first section of a name counts, and in it the first key of a
// name, as with the Windows profile service.
Place Find(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // a byte-order mark is not part of the first line
    bool inside = false;
    while (pos < text.size()) {
        Line line = LineAt(text, pos);
        std::string_view content = text.substr(line.begin, line.end - line.begin);
        if (auto name = SectionOf(content)) {
            if (inside) {
                place.bodyEnd = line.begin;
                return place;
            }
            if (EqualNoCase(*name, section)) {
                inside = true;
                place.sectionFound = true;
                place.header = line.begin;
                place.lastFilled = line.next;
            }
        } else if (inside) {
            if (!Trim(content).empty()) place.lastFilled = line.next;
            size_t eq = 0;
            if (!place.keyFound && !key.empty()) {
                if (auto name = KeyOf(content, &eq); name && EqualNoCase(*name, key)) {
                    place.keyFound = true;
                    place.key = line;
                    place.equals = line.begin + eq;
                }
            }
        }
        pos = line.next;
    }
    place.bodyEnd = text.size();
    return place;
}

// Leading blanks, an optional sign, then digits up to the first other
// character; no digits is 0, and values beyond 32 bits saturate.
int ParseInt(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = Trim(value.substr(1, value.size() - 2));
    }
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    return static_cast<int>(n);
}

bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// A name with a folder part is used as given; a bare one lives in the
// configuration folder.
bool HasFolder(const char* name) {
#ifdef _WIN32
    return std::strpbrk(name, "\\/:") != nullptr;
#else
    return std::strchr(name, '/') != nullptr;
#endif
}

}  // namespace

// The last file read, and what was looked up in it. A look at the file's
// stamp on every call tells whether it is still that file; inside a
// reading's bracket, the first look of the reading (or since LookAgain) does.
struct IniProfile::Cache {
    std::mutex mutex;
    bool valid = false;
    bool settled = false;
    int readings = 0;      // open BeginReading brackets
    bool held = false;     // a look was made inside them and still serves
    std::string heldName;  // the file name that look was for
    file::Stamp stamp;
    std::string text;
    std::unordered_map<std::string, std::optional<int>> values;  // "SECTION\nKEY", folded
    std::unordered_map<std::string, std::optional<std::string>> strings;
    std::string path, name;  // reused buffers
};

IniProfile::IniProfile() : cache_(std::make_unique<Cache>()) {}
IniProfile::~IniProfile() = default;

std::string resolveProfilePath(const std::string& fileName) {
    if (HasFolder(fileName.c_str())) return fileName;
    return file::ConfigFolder() + "/" + fileName;
}

bool checkProfileFile(const std::string& path, std::string& why) {
    std::string text;
    file::Stamp stamp;
    bool settled = false;
    return file::Read(path, text, stamp, settled, why) != file::Status::Failed;
}

bool profileFileExists(const std::string& path) {
    file::Stamp stamp;
    bool settled = false;
    std::string why;
    return file::Look(path, stamp, settled, why) != file::Status::Missing;
}

// Brings the cache up to the file as the reading sees it; false when there
// is no file to read. Called with the cache's lock held.
bool IniProfile::Refresh(const char* fileName) {
    Cache& c = *cache_;
    if (c.held && c.heldName == fileName) return c.valid;
    LookAndRead(fileName);
    if (c.readings > 0) {
        c.held = true;
        c.heldName.assign(fileName);
    }
    return c.valid;
}

void IniProfile::BeginReading() {
    std::lock_guard<std::mutex> lock(cache_->mutex);
    if (cache_->readings++ == 0) cache_->held = false;  // each reading looks at the file afresh
}

void IniProfile::LookAgain() {
    std::lock_guard<std::mutex> lock(cache_->mutex);
    cache_->held = false;
}

void IniProfile::EndReading() {
    std::lock_guard<std::mutex> lock(cache_->mutex);
    if (cache_->readings > 0 && --cache_->readings == 0) cache_->held = false;
}

// Brings the cache up to the file's current text; false when there is no
// file to read. Called with the cache's lock held.
bool IniProfile::LookAndRead(const char* fileName) {
    Cache& c = *cache_;
    if (HasFolder(fileName)) {
        c.path.assign(fileName);
    } else {
        c.path = resolveProfilePath(fileName);
    }
    // Every tick reads two dozen keys: while the file stays the same, its
    // text is read and searched once, not once per key.
    file::Stamp stamp;
    bool settled = false;
    std::string error;
    if (file::Look(c.path, stamp, settled, error) != file::Status::Ok) {
        c.valid = false;
        return false;
    }
    if (!c.valid || !c.settled || !(stamp == c.stamp)) {
        c.valid = false;
        c.values.clear();
        c.strings.clear();
        if (file::Read(c.path, c.text, c.stamp, c.settled, error) != file::Status::Ok) return false;
        c.valid = true;
    }
    return true;
}

// "SECTION\nKEY", folded, into the cache's name buffer.
void IniProfile::CacheName(const char* section, const char* key) {
    Cache& c = *cache_;
    c.name.clear();
    for (char ch : Trim(section)) c.name += Fold(ch);
    c.name += '\n';
    for (char ch : Trim(key)) c.name += Fold(ch);
}

UINT IniProfile::GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                       const char* fileName) {
    if (!section || !key || !fileName || !fileName[0]) return static_cast<UINT>(defaultValue);
    Cache& c = *cache_;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!Refresh(fileName)) return static_cast<UINT>(defaultValue);
    CacheName(section, key);
    auto it = c.values.find(c.name);
    if (it == c.values.end()) {
        std::optional<int> value;
        Place place = Find(c.text, Trim(section), Trim(key));
        if (place.keyFound) {
            value = ParseInt(
                std::string_view(c.text.data() + place.equals + 1, place.key.end - place.equals - 1));
        }
        if (c.values.size() >= 4096) c.values.clear();  // only a caller asking for ever new names gets here
        it = c.values.emplace(c.name, value).first;
    }
    return static_cast<UINT>(it->second ? *it->second : defaultValue);
}

DWORD IniProfile::GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                           char* returned, DWORD size, const char* fileName) {
    if (!returned || size == 0) return 0;
    std::string_view value = defaultValue ? std::string_view(defaultValue) : std::string_view();
    Cache& c = *cache_;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (section && key && fileName && fileName[0] && Refresh(fileName)) {
        CacheName(section, key);
        auto it = c.strings.find(c.name);
        if (it == c.strings.end()) {
            std::optional<std::string> found;
            Place place = Find(c.text, Trim(section), Trim(key));
            if (place.keyFound) {
                std::string_view text = Trim(
                    std::string_view(c.text.data() + place.equals + 1, place.key.end - place.equals - 1));
                // Quotes keep blanks at either end, as on Windows.
                if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
                    text.back() == text.front())
                    text = text.substr(1, text.size() - 2);
                found.emplace(text);
            }
            if (c.strings.size() >= 4096) c.strings.clear();
            it = c.strings.emplace(c.name, std::move(found)).first;
        }
        if (it->second) value = *it->second;
    }
    const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
    if (n > 0) std::memcpy(returned, value.data(), n);
    returned[n] = '\0';
    return static_cast<DWORD>(n);
}

namespace {

// Items, each ended by a null, and one more null, cut to fit as Windows does.
DWORD CopyList(const std::vector<std::string>& items, char* returned, DWORD size) {
    if (!returned || size == 0) return 0;
    if (size == 1) {
        returned[0] = '\0';
        return 0;
    }
    std::string list;
    for (const std::string& item : items) list.append(item).push_back('\0');
    const std::size_t n = std::min<std::size_t>(list.size(), size - 2);
    if (n > 0) std::memcpy(returned, list.data(), n);
    returned[n] = '\0';
    returned[n + 1] = '\0';
    return static_cast<DWORD>(n);
}

bool Listed(const std::vector<std::string>& items, std::string_view name, bool keys) {
    return std::any_of(items.begin(), items.end(), [&](const std::string& item) {
        return EqualNoCase(keys ? std::string_view(item).substr(0, item.find('=')) : std::string_view(item),
                           name);
    });
}

}  // namespace

DWORD IniProfile::GetPrivateProfileSectionNamesA(char* returned, DWORD size, const char* fileName) {
    std::vector<std::string> names;
    Cache& c = *cache_;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (fileName && fileName[0] && Refresh(fileName)) {
        const std::string_view text = c.text;
        size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        while (pos < text.size()) {
            const Line line = LineAt(text, pos);
            if (auto name = SectionOf(text.substr(line.begin, line.end - line.begin));
                name && !name->empty() && !Listed(names, *name, false))
                names.emplace_back(*name);
            pos = line.next;
        }
    }
    return CopyList(names, returned, size);
}

DWORD IniProfile::GetPrivateProfileSectionA(const char* section, char* returned, DWORD size,
                                            const char* fileName) {
    std::vector<std::string> lines;
    Cache& c = *cache_;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (section && fileName && fileName[0] && Refresh(fileName)) {
        const std::string_view text = c.text;
        const Place place = Find(text, Trim(section), {});
        size_t pos = place.sectionFound ? LineAt(text, place.header).next : place.bodyEnd;
        while (pos < place.bodyEnd) {
            const Line line = LineAt(text, pos);
            const std::string_view content = text.substr(line.begin, line.end - line.begin);
            size_t eq = 0;
            if (auto key = KeyOf(content, &eq); key && !key->empty() && !Listed(lines, *key, true))
                lines.push_back(std::string(*key) + "=" + std::string(Trim(content.substr(eq + 1))));
            pos = line.next;
        }
    }
    return CopyList(lines, returned, size);
}

BOOL IniProfile::WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                            const char* fileName) {
    lastError_.clear();
    if (!fileName || !fileName[0]) {
        lastError_ = "no profile file name";
        return FALSE;
    }
    if (!section) return key || value ? FALSE : TRUE;  // all null: nothing cached to flush
    std::string_view sectionName = Trim(section);
    std::string_view keyName = key ? Trim(key) : std::string_view();
    // Names and values that would break the file's line structure.
    if (sectionName.empty() || sectionName.find(']') != std::string_view::npos || HasLineBreak(section) ||
        (key && (keyName.empty() || keyName.find('=') != std::string_view::npos || keyName[0] == '[' ||
                 keyName[0] == ';' || keyName[0] == '#' || HasLineBreak(key))) ||
        HasLineBreak(value)) {
        lastError_ = "invalid section, key or value";
        return FALSE;
    }

    std::string path = resolveProfilePath(fileName);
    // Only a value to store ever creates the configuration folder.
    if (key && value && !HasFolder(fileName) &&
        !file::MakeFolders(path.substr(0, path.rfind('/')), lastError_)) {
        return FALSE;
    }
    auto edit = [&](const std::string* current) -> std::optional<std::string> {
        const std::string empty;
        const std::string& text = current ? *current : empty;
        Place place = Find(text, sectionName, keyName);
        // A new line follows the file's own line ends.
        size_t firstBreak = text.find('\n');
        const char* eol = (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
                              ? "\r\n"
                              : "\n";
        std::string updated;
        if (!key) {
            if (!place.sectionFound) return std::nullopt;
            updated = text.substr(0, place.header) + text.substr(place.bodyEnd);
        } else if (!value) {
            if (!place.keyFound) return std::nullopt;
            updated = text.substr(0, place.key.begin) + text.substr(place.key.next);
        } else if (place.keyFound) {
            size_t start = place.equals + 1;
            while (start < place.key.end && IsBlank(text[start])) ++start;
            updated = text.substr(0, start) + value + text.substr(place.key.end);
        } else {
            std::string line = std::string(keyName) + "=" + value + eol;
            size_t at = place.sectionFound ? place.lastFilled : text.size();
            std::string before = text.substr(0, at);
            if (!before.empty() && before.back() != '\n') before += eol;
            if (!place.sectionFound) {
                // Built up in place: GCC 12 at -O2 takes "[" + std::string&& for an overlapping copy.
                std::string header("[");
                header += sectionName;
                header += ']';
                header += eol;
                line = header + line;
            }
            updated = before + line + text.substr(at);
        }
        if (current && updated == text) return std::nullopt;
        return updated;
    };
    const bool ok = file::Update(path, edit, lastError_);
    std::lock_guard<std::mutex> lock(cache_->mutex);
    cache_->valid = false;  // a file rewritten in place within one clock tick keeps its stamp
    cache_->held = false;   // our own write is seen by the very next read
    return ok ? TRUE : FALSE;
}

}  // namespace ini
