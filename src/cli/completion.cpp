// Shell completion scripts: the table of command paths and the words that may follow them,
// written into a script for bash, zsh, fish or PowerShell.
#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "cli/commands.h"

namespace zorel::cli {

std::map<std::string, std::vector<std::string>> completions(const Command& root) {
  std::map<std::string, std::vector<std::string>> table;
  std::function<void(const Command&, const std::string&)> walk = [&](const Command& c, const std::string& path) {
    std::vector<std::string> words;
    for (const auto& s : c.Sub) words.push_back(s->Name);
    words.insert(words.end(), c.Choices.begin(), c.Choices.end());
    if (!c.Raw) {
      for (const auto& f : c.Flags) words.push_back("--" + f.Name);
      for (const auto& f : globalFlags()) words.push_back("--" + f.Name);
    }
    table[path] = words;
    for (const auto& s : c.Sub) walk(*s, path + " " + s->Name);
  };
  walk(root, "");
  return table;
}

namespace {

std::string Bash(const std::map<std::string, std::vector<std::string>>& table) {
  std::string s =
      "# bash completion for zorel: source it, or put it in /etc/bash_completion.d/\n"
      "_zorel() {\n"
      "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"\" i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case \"${COMP_WORDS[i]}\" in\n"
      "      -*) ;;\n"
      "      *) path=\"$path ${COMP_WORDS[i]}\" ;;\n"
      "    esac\n"
      "  done\n"
      "  local words=\"\"\n"
      "  case \"$path\" in\n";
  for (const auto& [path, words] : table) s += "    " + Quote(path) + ") words=" + Quote(Join(words, " ")) + " ;;\n";
  s += "  esac\n"
       "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
       "}\n"
       "complete -o default -F _zorel zorel\n";
  return s;
}

std::string Zsh(const std::map<std::string, std::vector<std::string>>& table) {
  std::string s =
      "#compdef zorel\n"
      "# zsh completion for zorel: save it as _zorel in a directory of $fpath.\n"
      "_zorel() {\n"
      "  local cmd=\"\" i\n"
      "  for ((i = 2; i < CURRENT; i++)); do\n"
      "    case \"${words[i]}\" in\n"
      "      -*) ;;\n"
      "      *) cmd=\"$cmd ${words[i]}\" ;;\n"
      "    esac\n"
      "  done\n"
      "  local -a next\n"
      "  case \"$cmd\" in\n";
  for (const auto& [path, words] : table) s += "    " + Quote(path) + ") next=(" + Join(words, " ") + ") ;;\n";
  s += "  esac\n"
       "  if (( ${#next} )); then compadd -a next; else _files; fi\n"
       "}\n"
       "if [ \"$funcstack[1]\" = \"_zorel\" ]; then _zorel \"$@\"; else compdef _zorel zorel; fi\n";
  return s;
}

std::string Fish(const std::map<std::string, std::vector<std::string>>& table) {
  std::string s =
      "# fish completion for zorel: save it as ~/.config/fish/completions/zorel.fish\n"
      "function __zorel_path\n"
      "    set -l path \"\"\n"
      "    for w in (commandline -opc)[2..-1]\n"
      "        if not string match -q -- '-*' $w\n"
      "            set path \"$path $w\"\n"
      "        end\n"
      "    end\n"
      "    echo $path\n"
      "end\n"
      "complete -c zorel -f\n";
  for (const auto& [path, words] : table) {
    if (words.empty()) continue;
    s += "complete -c zorel -n 'test (__zorel_path) = " + Quote(path) + "' -a " + Quote(Join(words, " ")) + "\n";
  }
  return s;
}

std::string PowerShell(const std::map<std::string, std::vector<std::string>>& table) {
  std::string s =
      "# PowerShell completion for zorel: add it to $PROFILE.\n"
      "$__zorelWords = @{\n";
  for (const auto& [path, words] : table) s += "  '" + path + "' = '" + Join(words, " ") + "'\n";
  s += "}\n"
       "Register-ArgumentCompleter -Native -CommandName zorel -ScriptBlock {\n"
       "  param($wordToComplete, $commandAst, $cursorPosition)\n"
       "  $path = ''\n"
       "  foreach ($e in ($commandAst.CommandElements | Select-Object -Skip 1)) {\n"
       "    $t = $e.ToString()\n"
       "    if ($t -eq $wordToComplete -or $t.StartsWith('-')) { continue }\n"
       "    $path += ' ' + $t\n"
       "  }\n"
       "  if ($__zorelWords.ContainsKey($path)) {\n"
       "    $__zorelWords[$path] -split ' ' | Where-Object { $_ -and $_ -like \"$wordToComplete*\" } | ForEach-Object {\n"
       "      [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)\n"
       "    }\n"
       "  }\n"
       "}\n";
  return s;
}

}  // namespace

Status runCompletion(Ctx& c) {
  auto table = completions(*c.root);
  std::string shell = c.arg(0), text;
  if (shell == "bash") text = Bash(table);
  else if (shell == "zsh") text = Zsh(table);
  else if (shell == "fish") text = Fish(table);
  else if (shell == "powershell") text = PowerShell(table);
  c.print(text);
  return {};
}

}  // namespace zorel::cli
