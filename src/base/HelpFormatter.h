#ifndef HELPFORMATTER_H
#define HELPFORMATTER_H

#include <string>
#include <utility>

#include <CLI/CLI.hpp>

// The help text of a command line read with CLI11 (the tool's named form and
// the renderer's) opens with its own synopsis instead of CLI11's "[OPTIONS]".
// Header only: its users link CLI11, the base layer does not.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(std::string usage) : synopsis(std::move(usage)) {}
    std::string make_usage(const CLI::App*, std::string) const override { return synopsis + "\n"; }

private:
    std::string synopsis;
};

#endif
