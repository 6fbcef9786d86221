// Runs a program, sends it each line of this program's standard input, and prints what it
// writes: its standard output here on standard output, its standard error on standard error,
// then its exit code. Exits with 0 when the program ended with 0.
//
//   spawnlink-terminal-example PROGRAM [ARGUMENT...]
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <spawnlink/CommandLine.h>
#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " PROGRAM [ARGUMENT...]\n";
    return 2;
  }
  spawnlink::PlainEventLoop loop;  // runs every event on this thread
  spawnlink::TSpawnlink link(nullptr);

  // Each argument is quoted, so that the child gets it as one word, unchanged.
  link.SetCommandLine(spawnlink::QuoteArgument(argv[1]));
  std::string arguments;
  for (int i = 2; i < argc; ++i)
    arguments += (i > 2 ? " " : "") + spawnlink::QuoteArgument(argv[i]);
  link.SetOption(arguments);

  // Lines are cut at LF; a CR before it (a program that ends its lines with CR LF) is dropped.
  link.SetLineFeedChar(spawnlink::TLFChar::LF);
  const auto print = [](std::ostream& out, std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    out << line << std::endl;
  };
  link.SetOnGetStdOut(
      [&](std::uint32_t, const spawnlink::String& line) { print(std::cout, line); });
  link.SetOnGetErrOut(
      [&](std::uint32_t, const spawnlink::String& line) { print(std::cerr, line); });

  bool done = false;
  int status = EXIT_FAILURE;
  link.SetOnExit([&](spawnlink::TSpawnlink& ended, std::int32_t code) {
    // The reason tells how the run ended: a child may exit with any code, even one of the
    // component's own (RunFailedExitCode), so the code alone does not tell a failed run.
    const spawnlink::TExitInfo& exit = ended.LastExit();
    if (exit.Reason == spawnlink::TExitReason::erRunFailed) {
      std::cerr << "the run failed: " << ended.LastError().message() << std::endl;
    } else {
      std::cout << "exit code " << code << std::endl;
    }
    const bool exited = exit.Reason == spawnlink::TExitReason::erExited;
    status = exited && exit.ExitStatus == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    done = true;
  });
  link.SetOnError([&](spawnlink::TSpawnlink& failed, spawnlink::TProcessError error) {
    std::cerr << "error " << int{error} << ": " << argv[1] << ": " << failed.LastError().message()
              << std::endl;
  });

  // Our standard input, line by line, goes to the program.
  std::string input;
  loop.WatchStandardInput(
      [&](std::string_view bytes) {
        for (const char c : bytes) {
          if (c != '\n') {
            input += c;
            continue;
          }
          link.SendLine(input);
          input.clear();
        }
      },
      [&] {
        if (!input.empty()) link.SendLine(input);  // a last line without its LF
      });

  if (!link.Execute()) return EXIT_FAILURE;  // OnError has said why
  loop.Run([&] { return done; });
  return status;
}
