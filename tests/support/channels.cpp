#include "support/channels.h"

#include <cstdio>
#include <string>

namespace asciiconv::testing {

namespace {

std::string text(const Bytes& file) { return text_of(file); }

Bytes replaced(const Bytes& file, const std::string& from, const std::string& to)
{
    std::string s = text(file), out;
    for (std::size_t at = 0;;) {
        std::size_t next = s.find(from, at);
        out += s.substr(at, next - at);
        if (next == std::string::npos)
            return bytes_of(out);
        out += to;
        at = next + from.size();
    }
}

// Each line of the file with `prefix` before it.
Bytes quoted(const Bytes& file, const std::string& prefix)
{
    std::string out = prefix;
    std::string s = text(file);
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == '\n' && i + 1 < s.size())
            out += prefix;
    }
    return bytes_of(out);
}

// The line ends taken out of the body and put after every `every`
// characters, as a mail program re-wraps text; `soft` ends the shorter lines
// as format=flowed does, with a blank before the line end.
Bytes rewrapped_at(const Bytes& file, std::size_t every, const std::string& line_end, const std::string& soft = "")
{
    std::string s = text(file);
    std::size_t marker = s.find('\x04');
    std::string out = s.substr(0, 5);
    std::size_t characters = 0;
    for (std::size_t i = 5; i < marker; ++i) {
        if (s[i] == '\n')
            continue;
        out += s[i];
        if (++characters % every == 0)
            out += soft + line_end;
    }
    return bytes_of(out + s.substr(marker));
}

Bytes crlf(const Bytes& file) { return replaced(file, "\n", "\r\n"); }
Bytes cr(const Bytes& file) { return replaced(file, "\n", "\r"); }
Bytes mail_quoted(const Bytes& file) { return quoted(file, "> "); }
Bytes quoted_twice(const Bytes& file) { return quoted(crlf(file), ">> "); }
Bytes bar_quoted(const Bytes& file) { return quoted(file, "| "); }
Bytes indented(const Bytes& file) { return quoted(file, "    "); }
Bytes rewrapped_76(const Bytes& file) { return rewrapped_at(file, 76, "\r\n"); }
Bytes flowed(const Bytes& file) { return rewrapped_at(file, 72, "\n", " "); }

// Blanks and tabs strewn through the body and the trailer line, and one
// blank before that line, as editors and paste filters leave them.
Bytes with_blanks(const Bytes& file)
{
    std::string s = text(file);
    std::size_t marker = s.find('\x04');
    std::string out = s.substr(0, 5);
    for (std::size_t i = 5; i < marker; ++i) {
        out += s[i];
        if (i % 13 == 0)
            out += i % 2 ? " " : "\t";
        if (s[i + 1] == '\n')
            out += "  ";
    }
    std::string rest = s.substr(marker);
    std::size_t line = rest.find('=');
    if (line != std::string::npos) {
        // Built by appending: g++ 12 warns (-Wrestrict) wrongly on insert and replace here.
        std::size_t space = rest.find(' ', line);
        std::string changed;
        changed.append(rest, 0, line).append(" ").append(rest, line, space - line).append("\t");
        changed.append(rest, space + 1, rest.size() - 2 - space).append(" \t").append(rest, rest.size() - 1, 1);
        rest = changed;
    }
    return bytes_of(out + rest);
}

// What a terminal shows of the file and gives back when its screen is
// copied: the control bytes are not shown, so not copied.
Bytes without_controls(const Bytes& file)
{
    std::string out;
    for (char c : text(file)) {
        if (c != '\x02' && c != '\x04')
            out += c;
    }
    return bytes_of(out);
}

Bytes terminal_copy(const Bytes& file)
{
    return bytes_of("user@host:~$ cat notes.asc\n" + text(without_controls(file)) + "user@host:~$ \n");
}

// Quoted-printable as a mail program writes it (RFC 2045): "=" and control
// bytes as =XX, CRLF line ends, and lines of at most 76 with soft line breaks.
Bytes quoted_printable(const Bytes& file)
{
    std::string out, line;
    auto add = [&](const std::string& piece) {
        if (line.size() + piece.size() > 75) {
            out += line + "=\r\n";
            line.clear();
        }
        line += piece;
    };
    for (char c : text(file)) {
        if (c == '\n') {
            out += line + "\r\n";
            line.clear();
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(c));
        add(c == '=' || c < 0x20 ? std::string(hex) : std::string(1, c));
    }
    return bytes_of(out + line);
}

const std::string MAIL_HEADERS = "From: a@example.org\r\nTo: b@example.org\r\nSubject: notes\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n\r\nHere they are:\r\n\r\n";

Bytes in_a_mail(const Bytes& file)
{
    return bytes_of(MAIL_HEADERS + text(quoted_printable(file)) + "\r\n-- \r\nA. Sender\r\n");
}

Bytes between_text(const Bytes& file)
{
    return bytes_of("Hello,\n\nthe notes follow.\n\n" + text(file) + "\n-- \nsent from my phone\n");
}

}  // namespace

const std::vector<Channel> CHANNELS = {
    {"as written", [](const Bytes& file) { return file; }},
    {"CR LF line ends", crlf},
    {"CR line ends", cr},
    {"re-wrapped at 76 with CR LF", rewrapped_76},
    {"format=flowed", flowed},
    {"quoted with '> '", mail_quoted},
    {"quoted with '>> ', CR LF", quoted_twice},
    {"quoted with '| '", bar_quoted},
    {"indented", indented},
    {"blanks and tabs", with_blanks},
    {"control bytes dropped", without_controls},
    {"a terminal's screen copied", terminal_copy},
    {"quoted-printable", quoted_printable},
    {"in a mail, quoted-printable", in_a_mail},
    {"text before and after", between_text},
};

}  // namespace asciiconv::testing
