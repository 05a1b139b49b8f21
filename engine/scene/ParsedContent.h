#pragma once
// A scene or template file read and parsed: what a scene load reads on a
// worker thread and builds on the main thread, and what the library caches.
// Its document is known to the reader alone (ContentReader.cpp), so the JSON
// library stays out of the headers.
#include <memory>
#include <string>

namespace moto {

class ParsedContent {
 public:
  struct Document;
  ParsedContent(std::string file, std::unique_ptr<Document> doc);
  ~ParsedContent();
  ParsedContent(const ParsedContent&) = delete;
  ParsedContent& operator=(const ParsedContent&) = delete;

  // The file's name in the content folder ("scenes/Ride.json").
  const std::string& file() const { return file_; }
  const Document& document() const { return *doc_; }

 private:
  std::string file_;
  std::unique_ptr<Document> doc_;
};

}  // namespace moto
