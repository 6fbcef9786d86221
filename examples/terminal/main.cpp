// Runs a program, sends it each line of this program's standard input and closes its input at
// the end of ours, and prints what it writes: its standard output here on standard output, its
// standard error on standard error. Exits with the program's exit status (128 + N when signal N
// ended it), or 1 when it could not be started, after saying why.
//
//   printf 'b\na\n' | spawnlink-terminal-example sort     # a, b
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <spawnlink/CommandLine.h>
#include <spawnlink/EventText.h>
#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>

// What ends each line sent to the program: the system's own text line end.
#ifdef _WIN32
constexpr spawnlink::TLFChar kInputLineEnd = spawnlink::TLFChar::CRLF;
#else
constexpr spawnlink::TLFChar kInputLineEnd = spawnlink::TLFChar::LF;
#endif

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
  link.SetInputLineEnd(kInputLineEnd);

  // Lines are cut at LF; a CR before it (a program that ends its lines with CR LF) is dropped.
  link.SetLineFeedChar(spawnlink::TLFChar::CRLFOrLF);
  link.SetOnGetStdOut(
      [](std::uint32_t, const spawnlink::String& line) { std::cout << line << '\n'; });
  link.SetOnGetErrOut(
      [](std::uint32_t, const spawnlink::String& line) { std::cerr << line << '\n'; });

  bool done = false;
  int status = EXIT_FAILURE;
  link.SetOnExit([&](spawnlink::TSpawnlink& ended, std::int32_t) {
    // The reason tells how the run ended: the code alone does not tell a signal or a failed run.
    const spawnlink::TExitInfo& exit = ended.LastExit();
    if (exit.Reason == spawnlink::TExitReason::erExited) {
      status = exit.ExitStatus >= 0 && exit.ExitStatus <= 255 ? exit.ExitStatus : EXIT_FAILURE;
    } else if (exit.Signal != 0) {
      status = 128 + exit.Signal;
    }
    done = true;
  });
  link.SetOnError([&](spawnlink::TSpawnlink& failed, spawnlink::TProcessError) {
    // What failed and why: "no-such-prog: not found", "/tmp: is a folder".
    std::cerr << argv[0] << ": "
              << spawnlink::ErrorReasonText(failed.LastError(), failed.LastErrorPath()) << '\n';
  });

  // Our standard input goes to the program line by line; at its end, a last line without its LF
  // goes as it is and the program's input is closed, so that one that reads to the end (sort,
  // cat, bc) sees it and ends.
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
        if (!input.empty()) link.SendText(input);
        link.CloseInput();
      });

  if (!link.Execute()) return EXIT_FAILURE;  // OnError has said why
  loop.Run([&] { return done; });
  return status;
}
