// Every program's command line on CLI11: help made from the declarations,
// and one wording for every mistake: "PROGRAM: what is wrong (see --help)"
// on standard error and exit code 2.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace cli {

// The exit code of a command line the program cannot follow, in every program.
constexpr int kExitBadCommandLine = 2;

class CommandLine {
 public:
  // `usage`: the synopsis lines after "usage: ", one form of the command each;
  // empty for CLI11's own.
  CommandLine(std::string program, std::string description, std::vector<std::string> usage = {});

  CLI::App& app() { return app_; }
  const std::string& program() const { return program_; }

  // std::nullopt to run on; else the code to exit with: 0 after --help, 2
  // after a mistake, which has been reported.
  std::optional<int> parse(int argc, const char* const* argv);

  // A mistake found after parsing, reported in the same words; returns 2.
  int reject(const std::string& message) const;

 private:
  std::string program_;
  CLI::App app_;
};

// Value rules whose failures read alike everywhere ("takes ...").
CLI::Validator wholeNumber(long long least, long long most);
CLI::Validator number(double least, double most);
CLI::Validator oneOf(const std::vector<std::string>& choices);
// `accepts` is true for a good value; `what` completes "takes ...".
CLI::Validator rule(const std::string& what, std::function<bool(const std::string&)> accepts);

// --NAME VALUE into `target`: a whole number or a number from `least` to `most`.
template <typename T>
CLI::Option* addNumber(CLI::App& app, const std::string& name, T& target, T least, T most, const std::string& valueName,
                       const std::string& help) {
  const CLI::Validator range = std::is_integral_v<T>
                                   ? wholeNumber(static_cast<long long>(least), static_cast<long long>(most))
                                   : number(double(least), double(most));
  return app.add_option(name, target, help)->check(range)->type_name(valueName);
}

// WIDTHxHEIGHT, each side from `least` to `most`.
bool parseSize(const std::string& text, int least, int most, int& width, int& height);
// --NAME WxH into width and height.
CLI::Option* addSize(CLI::App& app, const std::string& name, int& width, int& height, int least, int most,
                     const std::string& help);

}  // namespace cli
