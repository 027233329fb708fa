#pragma once
// Reader of face-definition (FDP) XML files: the head pose and FAP units, the
// mesh files of the rest pose and of every keyframe, the bindings of meshes to
// named roles, and the feature points with their vertices and influences.
// Messages go to the standard error stream.

#include <cstddef>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>

#include "engine/MeshInfo.h"
#include "face/FDP.h"
#include "platform/Xerces.h"

class FDPLoader {
 public:
  // The largest face definition, the deepest nesting of its elements, and
  // the most nodes it may hold (elements, attributes, pieces of text: each
  // costs some hundred bytes of memory). A face of every MPEG-4 feature
  // point, each with influences on every FAP, holds about 25,000 nodes and
  // its vertex lists a few megabytes; the sample face 1,000 nodes in 38 KB.
  static constexpr std::size_t kMaxFileBytes = 16u << 20;
  static constexpr std::size_t kMaxDepth = 100;
  static constexpr std::size_t kMaxNodes = 250000;

  FDPLoader();
  ~FDPLoader();
  FDPLoader(const FDPLoader&) = delete;
  FDPLoader& operator=(const FDPLoader&) = delete;

  // Reads the file at a UTF-8 path into the face definition: its items are
  // appended to and its header values written over. False on any failure;
  // what was read before it stays. Only a regular file of at most
  // kMaxFileBytes is read (platform/DataFile.h); a document is refused when
  // an element has more than platform::kMaxAttributesPerElement attributes,
  // its elements nest deeper than kMaxDepth or it holds more than kMaxNodes
  // nodes.
  bool loadFromFile(const std::string& path, std::shared_ptr<Mirel::FDP> fdp);
  // The same for the whole text of a stream.
  bool loadFromStream(std::istream& in, std::shared_ptr<Mirel::FDP> fdp);

  // The meshes of the entity "Rest", in document order.
  std::vector<MeshInfo> getRestMeshes() const { return restMeshes_; }
  // Mesh name to binding name; the first binding of a mesh wins.
  std::map<std::string, std::string> getBindings() const { return bindings_; }
  // Why the last load failed, for the face's own log: the file's name and
  // the reason, with the line and column of a parse error ("face.fdp:
  // expected end of tag 'head' (line 2, column 9)"); empty after a load that
  // parsed, and when there was no file of that name.
  const std::string& lastError() const { return lastError_; }

  // The meshes of every entity under its alias ("Rest" included), in document order.
  std::map<std::string, std::vector<MeshInfo>> aliasMeshes;

 private:
  // `id` names the document for the parser, `shownName` in the messages.
  bool parse(const std::string& bytes, const std::string& id, const std::string& shownName);
  bool loadDocument();
  bool loadHeader(xercesc::DOMNode* head);
  void loadEntities(xercesc::DOMNode* source);
  void loadEntity(xercesc::DOMNode* entity);
  void loadFDPItem(xercesc::DOMNode* element);
  void parseIndices(xercesc::DOMNode* element, Mirel::FDPItem& item);
  void parseInfluence(xercesc::DOMNode* element, Mirel::FDPItem& item);

  // Keeps the parser library started for as long as the loader holds any of
  // its objects: declared first, so it goes last.
  platform::XercesUse xerces_;
  std::shared_ptr<Mirel::FDP> fdp_;
  const std::string version_ = "0.2";
  std::vector<MeshInfo> restMeshes_;
  std::map<std::string, std::string> bindings_;
  std::unique_ptr<platform::BoundedDomParser> parser_;
  xercesc::DOMDocument* document_ = nullptr;  // owned by the parser
  std::string lastError_;
};
