#include "Foundation/LogMask.h"
#include "Text/Escapes.h"
#include "Text/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace qs {
namespace {

constexpr std::size_t kShortestSecret = 6;
constexpr std::size_t kLongestLine = 16 * 1024;

// Fields whose value is a secret wherever they stand, as `name=value`, `name: value` or `"name":"value"`.
constexpr std::array<std::string_view, 16> kSecretFields = {
    "authorization", "password",    "passwd",          "access_token",       "refresh_token",  "id_token",
    "client_secret", "oauth_token", "auth_token",      "oauth_token_secret", "oauth_verifier", "code_verifier",
    "bearer_token",  "api_key",     "oauth_signature", "token_secret"};
// These words are too common for that: only as fields of a query or form.
constexpr std::array<std::string_view, 4> kSecretQueryFields = {"code", "token", "secret", "pass"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isWordCharacter(char c) {
    return (lower(c) >= 'a' && lower(c) <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool endsUrl(char c) { return isSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`'; }
bool endsValue(char c) { return endsUrl(c) || c == '&' || c == ';' || c == ',' || c == ')' || c == ']' || c == '}'; }

bool startsWith(std::string_view text, std::size_t at, std::string_view lowerWord) {
    if (text.size() - at < lowerWord.size()) return false;
    return std::equal(lowerWord.begin(), lowerWord.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, char b) { return a == lower(b); });
}

struct Span {
    std::size_t begin = 0, end = 0;  // empty: nothing to mask
    bool empty() const { return begin >= end; }
};

template <class Ends>
std::size_t skipUntil(std::string_view text, std::size_t at, Ends ends) {
    while (at < text.size() && !ends(text[at]))
        ++at;
    return at;
}
std::size_t skipSpaces(std::string_view text, std::size_t at) {
    return skipUntil(text, at, [](char c) { return !isSpace(c); });
}

// The value after the field name that ends at `at`: behind '=' or ':', with or without quotes.
Span valueOfField(std::string_view text, std::size_t at, bool onlyEqualsSign) {
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
    at = skipSpaces(text, at);
    if (at == text.size() || !(text[at] == '=' || (text[at] == ':' && !onlyEqualsSign))) return {};
    at = skipSpaces(text, at + 1);
    if (at == text.size()) return {};
    const char quote = text[at];
    if (quote != '"' && quote != '\'') return {at, skipUntil(text, at, endsValue)};
    std::size_t end = ++at;
    while (end < text.size() && text[end] != quote)
        end += text[end] == '\\' ? 2 : 1;
    return {at, std::min(end, text.size())};
}

Span secretField(std::string_view text, std::size_t at) {
    for (std::string_view field : kSecretFields)
        if (startsWith(text, at, field)) {
            Span value = valueOfField(text, at + field.size(), false);
            if (!value.empty()) return value;
        }
    if (at != 0 && text[at - 1] != '?' && text[at - 1] != '&') return {};
    for (std::string_view field : kSecretQueryFields)
        if (startsWith(text, at, field)) {
            Span value = valueOfField(text, at + field.size(), true);
            if (!value.empty()) return value;
        }
    return {};
}

// "Authorization: <scheme> <credentials>", and "Bearer <token>" wherever it stands.
Span credentials(std::string_view text, std::size_t at) {
    constexpr std::string_view header = "authorization:", bearer = "bearer ";
    if (startsWith(text, at, header)) {
        std::size_t scheme = skipSpaces(text, at + header.size());
        std::size_t begin = skipSpaces(text, skipUntil(text, scheme, endsUrl));
        std::size_t end = skipUntil(text, begin, [](char c) { return c == '\r' || c == '\n'; });
        return begin < end ? Span{begin, end} : Span{scheme, end};
    }
    if (startsWith(text, at, bearer)) {
        std::size_t begin = at + bearer.size();
        std::size_t end = skipUntil(text, begin, endsValue);
        if (end - begin >= 8) return {begin, end};
    }
    return {};
}

// The password of "scheme://name:password@host".
Span passwordInUrl(std::string_view text, std::size_t afterScheme) {
    std::size_t at =
        skipUntil(text, afterScheme, [](char c) { return endsUrl(c) || c == '@' || c == '/' || c == '?'; });
    if (at == text.size() || text[at] != '@') return {};
    std::size_t colon = text.find(':', afterScheme);
    return colon < at ? Span{colon + 1, at} : Span{};
}

// What follows '?' in an URL, and what follows '#' if it holds fields.
Span queryOfUrl(std::string_view text, std::size_t afterScheme) {
    std::size_t end = skipUntil(text, afterScheme, endsUrl);
    std::size_t at = skipUntil(text, afterScheme, [](char c) { return endsUrl(c) || c == '?' || c == '#'; });
    if (at >= end) return {};
    if (text[at] == '#' && text.substr(at, end - at).find('=') == std::string_view::npos) return {};
    return {at + 1, end};
}

std::string maskUrls(const std::string& text) {
    std::string result;
    std::size_t done = 0;
    for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
        if (at < done) continue;
        for (Span span : {passwordInUrl(text, at + 3), queryOfUrl(text, at + 3)}) {
            if (span.empty()) continue;
            result.append(text, done, span.begin - done).append(kMasked);
            done = span.end;
        }
    }
    return result.append(text, done);
}

std::string maskFields(const std::string& text) {
    std::string result;
    std::size_t done = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (at < done || (at != 0 && isWordCharacter(text[at - 1]))) continue;
        Span span = credentials(text, at);
        if (span.empty()) span = secretField(text, at);
        if (span.empty()) continue;
        result.append(text, done, span.begin - done).append(kMasked);
        done = span.end;
    }
    return result.append(text, done);
}

void replaceAll(std::string& text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + kMasked.size()))
        text.replace(at, what.size(), kMasked);
}

bool mustBeEscaped(std::uint32_t c) {
    if (c == '\t') return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escapeOf(std::uint32_t c) {
    if (c == '\n') return "\\n";
    if (c == '\r') return "\\r";
    char text[12];
    std::snprintf(text, sizeof text, c < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
    return text;
}

}  // namespace

void LogMask::addSecret(std::string_view secret) {
    if (secret.size() < kShortestSecret) return;
    addForm(std::string(secret));
    addForm(urlEncodedString(secret));
}

void LogMask::addForm(std::string form) {
    if (std::find(secrets_.begin(), secrets_.end(), form) != secrets_.end()) return;
    auto place =
        std::find_if(secrets_.begin(), secrets_.end(), [&](const std::string& s) { return s.size() < form.size(); });
    secrets_.insert(place, std::move(form));
}

std::string LogMask::masked(std::string text) const {
    for (const std::string& secret : secrets_)
        replaceAll(text, secret);
    return maskFields(maskUrls(text));
}

std::string singleLogLine(std::string_view text) {
    std::string result;
    result.reserve(std::min(text.size(), kLongestLine) + 16);
    for (std::size_t at = 0; at < text.size();) {
        if (result.size() >= kLongestLine) return result + " (" + std::to_string(text.size() - at) + " bytes more)";
        const std::size_t length = utf8CharacterLength(text.substr(at));
        const char32_t character = firstUtf8Character(text.substr(at));
        if (length == 0) {
            result += escapeOf(static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (mustBeEscaped(character))
            result += escapeOf(character);
        else
            result.append(text, at, length);
        at += length;
    }
    return result;
}

}  // namespace qs
