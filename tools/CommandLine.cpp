/*
 * Wraps CLI11 so that every program gets help with its own synopsis and one form of error.
 * CommandLine installs a Formatter that prints the given usage lines, and makes a repeated option
 * keep its last value. Its parse prints help and yields 0, or turns a parse error, reworded by
 * wordingOf, into one line on stderr through reject, which yields 2. The value rules all go
 * through rule, so each failure reads "takes WHAT, not \"TEXT\"", and addSize both validates and
 * stores a WxH pair with parseSize.
 */
#include "tools/CommandLine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <utility>

namespace cli {

namespace {

// The synopsis first, as "usage: ..." lines, then what the program does.
class Formatter : public CLI::Formatter {
 public:
  // An empty list makes make_usage use CLI11's own synopsis.
  explicit Formatter(std::vector<std::string> usage) : usage_(std::move(usage)) {}

  // Empty here because make_usage appends the description after the synopsis; otherwise it would
  // be printed twice.
  std::string make_description(const CLI::App*) const override { return ""; }

  // An option's value as its name says it, without CLI11's counts.
  std::string make_option_opts(const CLI::Option* opt) const override {
    const std::string type = opt->get_type_name();
    // Positionals, flags (type size 0) and untyped options show nothing; e.g. an addSize option
    // shows " WxH".
    if (opt->get_positional() || opt->get_type_size() == 0 || type.empty()) return "";
    return " " + type + (opt->get_required() ? " (required)" : "");
  }

  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string out;
    // Subcommands, or an empty list, get CLI11's synopsis with its text before the first ':'
    // replaced, e.g. "Usage: prog [OPTIONS]" becomes "usage: prog [OPTIONS]".
    if (usage_.empty() || app->get_parent()) {
      out = CLI::Formatter::make_usage(app, std::move(name));
      out.replace(0, out.find(':'), "usage");
    } else {
      // Continuation lines are indented seven spaces, the width of "usage: ", so each form lines
      // up.
      for (std::size_t i = 0; i < usage_.size(); ++i) out += (i ? "       " : "usage: ") + usage_[i] + "\n";
    }
    const std::string description = app->get_description();
    return description.empty() ? out : out + "\n" + description + "\n";
  }

 private:
  std::vector<std::string> usage_;
};

// An unknown option first: a missing value or argument may only follow from
// it. CLI11 reports "--name: what"; ours read "--name takes ...".
std::string wordingOf(const CLI::ParseError& e, const CLI::App& app) {
  // remaining(true) lists the arguments that were not consumed; a lone "-" does not count as an
  // option.
  const std::vector<std::string> extra = app.remaining(true);
  for (const std::string& arg : extra)
    if (arg.size() > 1 && arg[0] == '-') return "unknown option " + arg;
  // An extras or required error with leftover arguments is blamed on the first leftover.
  const bool stray = dynamic_cast<const CLI::ExtrasError*>(&e) || dynamic_cast<const CLI::RequiredError*>(&e);
  if (stray && !extra.empty()) return "unexpected argument " + extra.front();
  std::string message = e.what();
  // "--size: 1 required WxH missing"
  static const std::regex missing("^(\\S+): \\d+ required (.*) missing$");
  // "--passes: At Most 3 required but received 4"
  static const std::regex count("^(\\S+): At (Least|Most) (\\d+) required but received (\\d+)$");
  // E.g. "--size: 1 required WxH missing" becomes "--size needs WxH", and "--passes: At Most 3
  // required but received 4" becomes "--passes takes at most 3 values, not 4".
  if (std::smatch m; std::regex_match(message, m, missing)) return m[1].str() + " needs " + m[2].str();
  if (std::smatch m; std::regex_match(message, m, count))
    return m[1].str() + " takes at " + (m[2] == "Least" ? "least " : "most ") + m[3].str() + " values, not " +
           m[4].str();
  // Drops the colon before rule's "takes ...", e.g. "--size: takes ..." becomes "--size takes
  // ...".
  if (const std::size_t at = message.find(": takes "); at != std::string::npos) message.erase(at, 1);
  return message;
}

}  // namespace

CommandLine::CommandLine(std::string program, std::string description, std::vector<std::string> usage)
    : program_(std::move(program)), app_(std::move(description), program_) {
  app_.formatter(std::make_shared<Formatter>(std::move(usage)));
  app_.get_formatter()->column_width(28);
  // As before CLI11: a repeated single-value option keeps the last value.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app_.set_help_flag("-h,--help", "this text");
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv) {
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the subcommand given, if any.
    std::fputs(app_.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    return reject(wordingOf(e, app_));
  }
  return std::nullopt;
}

int CommandLine::reject(const std::string& message) const {
  std::fprintf(stderr, "%s: %s (see --help)\n", program_.c_str(), message.c_str());
  return kExitBadCommandLine;
}

// Base 10, and the whole text must be consumed, so "12x" and "" fail. A value out of long long
// range clamps in strtoll and then fails the range test unless `most` is the limit.
CLI::Validator wholeNumber(long long least, long long most) {
  const std::string what = "a whole number from " + std::to_string(least) + " to " + std::to_string(most);
  return rule(what, [least, most](const std::string& text) {
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && n >= least && n <= most;
  });
}

// %.12g keeps the bounds short in the message, e.g. 0.5 rather than 0.500000. isfinite rejects
// "inf" and "nan".
CLI::Validator number(double least, double most) {
  char what[96];
  std::snprintf(what, sizeof what, "a number from %.12g to %.12g", least, most);
  return rule(what, [least, most](const std::string& text) {
    char* end = nullptr;
    const double x = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(x) && x >= least && x <= most;
  });
}

// An exact, case-sensitive match against each choice.
CLI::Validator oneOf(const std::vector<std::string>& choices) {
  std::string list;
  for (const std::string& c : choices) list += (list.empty() ? "" : ", ") + c;
  return rule("one of: " + list, [choices](const std::string& text) {
    for (const std::string& c : choices)
      if (c == text) return true;
    return false;
  });
}

// CLI11 treats an empty string as a pass and any other string as the failure message.
CLI::Validator rule(const std::string& what, std::function<bool(const std::string&)> accepts) {
  return CLI::Validator(
      [what, accepts = std::move(accepts)](std::string& text) {
        return accepts(text) ? std::string() : "takes " + what + ", not \"" + text + "\"";
      },
      "");
}

// %n records how many characters were consumed, and that must be the whole text, so "640x360px"
// fails. The outputs are written only on success.
bool parseSize(const std::string& text, int least, int most, int& width, int& height) {
  int w = 0, h = 0, used = 0;
  if (std::sscanf(text.c_str(), "%dx%d%n", &w, &h, &used) != 2 || std::size_t(used) != text.size()) return false;
  if (w < least || h < least || w > most || h > most) return false;
  width = w;
  height = h;
  return true;
}

// The check reparses into throwaway w and h, so a bad size is reported in rule's words. The
// callback then writes through the references, so width and height must outlive parsing.
CLI::Option* addSize(CLI::App& app, const std::string& name, int& width, int& height, int least, int most,
                     const std::string& help) {
  const std::string what = "WIDTHxHEIGHT, each side from " + std::to_string(least) + " to " + std::to_string(most);
  return app
      .add_option_function<std::string>(
          name,
          [&width, &height, least, most](const std::string& text) { parseSize(text, least, most, width, height); },
          help)
      ->check(rule(what,
                   [least, most](const std::string& text) {
                     int w = 0, h = 0;
                     return parseSize(text, least, most, w, h);
                   }))
      ->type_name("WxH");
}

}  // namespace cli
