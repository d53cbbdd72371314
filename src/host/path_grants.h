#pragma once
// Paths the user handed to a page through the native side: a file dialog's answer or a
// drop. A page shows outside text (transcripts, model answers, attachments), so the
// commands that read or write a file by path take only a path granted here to the
// calling window, and each grant serves one use.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::host {

// How the native side saw the path handed over.
enum class PathSource { OpenDialog, SaveDialog, Drop };

class PathGrants {
 public:
  // Grants `path` to the page of `window` for one use.
  void grant(std::string_view window, PathSource source, std::string path);

  // Uses up one grant of `path` to `window` from one of `sources`; false when there is none.
  bool take(std::string_view window, std::string_view path, const std::vector<PathSource>& sources);

  // Drops every grant of `window`: its page was loaded anew.
  void forget(std::string_view window);

 private:
  struct Grant {
    std::string window;
    PathSource source;
    std::string path;
  };
  std::mutex mutex_;
  std::vector<Grant> grants_;
};

}  // namespace kavo::host
