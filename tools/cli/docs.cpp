// The tool's man page and its bash and zsh completions, written from its
// own help texts (the build runs `morvetilcane --write-docs DIR`), so that
// they say what --help says. A command's options are the --names of its
// usage lines and of the lines that describe an option; its words (key
// export, sm4 ecb encrypt...) those that follow its name in a usage line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "morvetilcane.h"

namespace mvt::cli {
namespace {

// Takes '|' as part of a word so that alternatives such as ecb|cbc are scanned in one go and split
// afterwards. Upper case is left out, which is what makes a placeholder such as FILE or KEY end
// the words.
bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '|'; }
bool is_option_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// A line feed at the very end adds no empty last line, but blank lines inside are kept: "a\n\nb\n"
// gives "a", "", "b". completion_of depends on those blanks to see where the usage lines stop.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Keeps the order of first appearance, which is the order the completions list. The linear search
// is enough for the handful of names in a help text.
void add_unique(std::vector<std::string> &list, const std::string &item) {
    for (const std::string &s : list)
        if (s == item) return;
    list.push_back(item);
}

// Every "--name" in line, from position from on.
void options_in(const std::string &line, std::size_t from, std::vector<std::string> &out) {
    for (std::size_t at = line.find("--", from); at != std::string::npos; at = line.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < line.size() && is_option_char(line[end])) ++end;
        // Needs at least one character after the dashes, so a bare "--" is no option, and a
        // usage-style character before them, so dashes inside a word or after a quote do not
        // count. In "[--iv HEX | --iv-file FILE]" both names pass, one after '[' and one after a
        // space.
        if (end > at + 2 &&
            (at == 0 || line[at - 1] == ' ' || line[at - 1] == '[' || line[at - 1] == '(' || line[at - 1] == '|'))
            add_unique(out, line.substr(at, end - at));
    }
}

struct Completion {
    std::vector<std::string> options, words;
};

// Reads the help in two phases, split by its first blank line: usage lines before it give words
// and options, and after it only lines that begin with "--" give options. A help text must
// therefore keep its usage block at the top, free of blank lines, or the rest of the usage is
// lost.
Completion completion_of(const DocCommand &c) {
    Completion out;
    const std::string lead = "morvetilcane " + c.name + " ";
    bool usage = true;
    for (const std::string &line : lines_of(c.help)) {
        if (line.empty()) usage = false;
        const std::size_t first = line.find_first_not_of(' ');
        if (usage) {
            options_in(line, 0, out.options);
            const std::size_t at = line.find(lead);
            // A continuation line, such as the one that starts with [--tag-len N], has options but
            // no command name, so it offers no words.
            if (at == std::string::npos) continue;
            std::size_t p = at + lead.size();
            while (p < line.size()) {  // the words before the first option or argument
                std::size_t end = p;
                while (end < line.size() && is_word_char(line[end])) ++end;
                // Stops at the first thing that is not a plain word: an empty match at '(' or '['
                // or an upper-case letter, or a word that runs into some other character. For "sm4
                // ctr encrypt|decrypt KEY" the loop takes ctr, then encrypt|decrypt, and ends at
                // K.
                if (end == p || (end < line.size() && line[end] != ' ')) break;
                std::string word = line.substr(p, end - p);
                // Cuts off one alternative per round; the last one has no bar after it and is
                // added below. "ecb|cbc" gives ecb here and leaves cbc.
                for (std::size_t bar; (bar = word.find('|')) != std::string::npos; word.erase(0, bar + 1))
                    add_unique(out.words, word.substr(0, bar));
                add_unique(out.words, word);
                p = end + 1;
            }
        } else if (first != std::string::npos && line.compare(first, 2, "--") == 0) {
            // An option's own line: "  --a X, --b Y  text" names both.
            const std::size_t text = line.find("  ", first);
            // Cutting at the double space keeps options mentioned in the description out; without
            // one, substr takes the whole line. A wrapped description that happens to start with
            // "--key-file" gets here as well, and add_unique drops the repeat.
            options_in(line.substr(0, text), first, out.options);
        }
    }
    // Added by hand because usage lines need not mention it.
    add_unique(out.options, "--help");
    return out;
}

// Text for roff's no-fill mode: backslashes and minus signs escaped, a line
// that would start with a control character guarded.
std::string roff(const std::string &text) {
    std::string out;
    for (const std::string &line : lines_of(text)) {
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) out += "\\&";
        for (char c : line) {
            if (c == '\\')
                out += "\\e";
            else if (c == '-')
                out += "\\-";
            else
                out += c;
        }
        // Every line ends in a line feed, even if the text did not, so a macro that man_page
        // appends, such as .fi, starts on a line of its own as roff requires.
        out += '\n';
    }
    return out;
}

std::string joined(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &s : items) out += (out.empty() ? "" : " ") + s;
    return out;
}

// Help texts go between .nf and .fi so that their line breaks and columns survive, and through
// roff() so that their characters are not read as requests.
std::string man_page(const std::string &top_help, const std::vector<DocCommand> &commands) {
    std::string out = ".\\\" The man page of morvetilcane, written by 'morvetilcane --write-docs' from its help.\n";
    out += ".TH MORVETILCANE 1 \"\" \"morvetilcane " + std::string(mvt_version()) + "\" \"User Commands\"\n";
    out += ".SH NAME\nmorvetilcane \\- SM2, SM3 and SM4 from the shell\n";
    out += ".SH SYNOPSIS\n.B morvetilcane\n.I command\n.RI [ options ]\n.RI [ FILE ]\n.br\n";
    out += ".B morvetilcane\n.BR \\-\\-help \" | \" \\-\\-version\n";
    out += ".SH DESCRIPTION\n.nf\n" + roff(top_help) + ".fi\n.SH COMMANDS\n";
    // roff() ends the summary with a line feed, which is cut off here because the heading and its
    // closing quote must stay on the .SS line.
    for (const DocCommand &c : commands)
        out += ".SS \"" + c.name + " \\- " + roff(c.summary).substr(0, roff(c.summary).size() - 1) + "\"\n.nf\n" +
               roff(c.help) + ".fi\n";
    out += ".SH SEE ALSO\n.BR openssl (1)\n";
    return out;
}

// In the script, word 1 is the command name and later words complete by command: options if the
// word starts with '-', otherwise subcommands and file names.
std::string bash_completion(const std::vector<DocCommand> &commands) {
    std::string names;
    for (const DocCommand &c : commands) names += c.name + " ";
    std::string out =
        "# bash completion for morvetilcane, written by 'morvetilcane --write-docs' from its help.\n"
        "_morvetilcane() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} opts='' subs=''\n"
        "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
        "        COMPREPLY=($(compgen -W '" +
        names +
        "help --help --version' -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    case ${COMP_WORDS[1]} in\n";
    for (const DocCommand &c : commands) {
        const Completion k = completion_of(c);
        // The lists can stand in single quotes unescaped: the scanners let through only lower-case
        // letters, digits and dashes. The command name is used bare as a case pattern, so it has
        // to be a plain word.
        out += "        " + c.name + ") opts='" + joined(k.options) + "' subs='" + joined(k.words) + "' ;;\n";
    }
    // names ends in a space, which the command list above uses as the separator before "help";
    // here it is cut off.
    out += "        help) subs='" + names.substr(0, names.size() - 1) +
           "' ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -W \"$subs\" -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _morvetilcane morvetilcane\n";
    return out;
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string zsh_quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Follows the same plan as bash_completion, but zsh counts words from 1, so the command name is
// word 2. The bare "--" after compadd ends its own options, so that --help and the like are taken
// as candidates.
std::string zsh_completion(const std::vector<DocCommand> &commands) {
    std::string out =
        "#compdef morvetilcane\n"
        "# zsh completion for morvetilcane, written by 'morvetilcane --write-docs' from its help.\n"
        "_morvetilcane() {\n"
        "  local -a commands opts subs\n"
        "  commands=(\n";
    std::string names;
    for (const DocCommand &c : commands) {
        // _describe splits each entry at the colon into name and description; the summary is free
        // text, hence the quoting.
        out += "    " + zsh_quoted(c.name + ":" + c.summary) + "\n";
        names += " " + c.name;
    }
    out +=
        "  )\n"
        "  if (( CURRENT == 2 )); then\n"
        "    _describe -t commands 'morvetilcane command' commands\n"
        "    compadd -- help --help --version\n"
        "    return\n"
        "  fi\n"
        "  case ${words[2]} in\n";
    for (const DocCommand &c : commands) {
        const Completion k = completion_of(c);
        out += "    " + c.name + ") opts=(" + joined(k.options) + ") subs=(" + joined(k.words) + ") ;;\n";
    }
    // Here names starts with a space, so the first character is dropped.
    out += "    help) subs=(" + names.substr(1) +
           ") ;;\n"
           "  esac\n"
           "  if [[ $PREFIX == -* ]]; then\n"
           "    compadd -- $opts\n"
           "  else\n"
           "    (( ${#subs} )) && compadd -- $subs\n"
           "    _files\n"
           "  fi\n"
           "}\n"
           "_morvetilcane \"$@\"\n";
    return out;
}

bool write_text(const std::string &path, const std::string &text) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error("--write-docs", "cannot write '%s'", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result counts because buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Writes the three files in turn and stops at the first failure, leaving those already written in
// place. dir must exist, since fopen creates no directories.
int write_docs(const std::string &dir, const std::string &top_help, const std::vector<DocCommand> &commands) {
    const bool ok = write_text(dir + "/morvetilcane.1", man_page(top_help, commands)) &&
                    write_text(dir + "/morvetilcane.bash", bash_completion(commands)) &&
                    write_text(dir + "/_morvetilcane", zsh_completion(commands));
    return ok ? kExitOk : kExitFail;
}

}  // namespace mvt::cli
