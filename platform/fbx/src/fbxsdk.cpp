// The SDK objects: ownership by the manager, the importer's file handling and the mesh's
// per-polygon-vertex views.
#include <fbxsdk.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fbxtree.h"

void FbxStatus::Clear() {
  code_ = eSuccess;
  message_.clear();
}

void FbxStatus::SetCode(EStatusCode pCode) {
  code_ = pCode;
  message_.clear();
}

void FbxStatus::SetCode(EStatusCode pCode, const char* pErrorMsg, ...) {
  code_ = pCode;
  va_list args;
  va_start(args, pErrorMsg);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, pErrorMsg, args);
  va_end(args);
  message_.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(message_.data(), message_.size() + 1, pErrorMsg, again);
  va_end(again);
}

void FbxObject::Destroy(bool) {
  if (manager_) manager_->Release(this);  // deletes this when the manager holds it
}

FbxManager* FbxManager::Create() { return new FbxManager; }

void FbxManager::Destroy() {
  while (!objects_.empty()) objects_.pop_back();  // newest first
  delete this;
}

bool FbxManager::Release(FbxObject* pObject) {
  for (auto it = objects_.begin(); it != objects_.end(); ++it) {
    if (it->get() == pObject) {
      if (pObject == ioSettings_) ioSettings_ = nullptr;
      objects_.erase(it);
      return true;
    }
  }
  return false;
}

FbxIOSettings* FbxIOSettings::Create(FbxManager* pManager, const char* pName) {
  return pManager ? pManager->Adopt(new FbxIOSettings(pManager, pName)) : nullptr;
}

FbxScene* FbxScene::Create(FbxManager* pManager, const char* pName) {
  return pManager ? pManager->Adopt(new FbxScene(pManager, pName)) : nullptr;
}

FbxGeometry* FbxScene::GetGeometry(int pIndex) {
  return pIndex >= 0 && pIndex < GetGeometryCount() ? geometries_[static_cast<size_t>(pIndex)].get() : nullptr;
}

FbxVector4* FbxGeometryBase::GetControlPoints(FbxStatus* pStatus) const {
  if (pStatus) pStatus->Clear();
  return const_cast<FbxVector4*>(controlPoints_.data());
}

void FbxGeometryBase::GetUVSetNames(FbxStringList& pUVSetNameList) const {
  pUVSetNameList.Clear();
  for (const UVSet& set : uvSets_) pUVSetNameList.Add(set.name.c_str());
}

int FbxMesh::GetPolygonSize(int pPolygonIndex) const {
  if (pPolygonIndex < 0 || pPolygonIndex >= GetPolygonCount()) return -1;
  return polygonStarts_[static_cast<size_t>(pPolygonIndex) + 1] - polygonStarts_[static_cast<size_t>(pPolygonIndex)];
}

int FbxMesh::GetPolygonVertexIndex(int pPolygonIndex) const {
  if (pPolygonIndex < 0 || pPolygonIndex >= GetPolygonCount()) return -1;
  return polygonStarts_[static_cast<size_t>(pPolygonIndex)];
}

int FbxMesh::GetPolygonVertex(int pPolygonIndex, int pPositionInPolygon) const {
  int size = GetPolygonSize(pPolygonIndex);
  if (pPositionInPolygon < 0 || pPositionInPolygon >= size) return -1;
  return polygonVertices_[static_cast<size_t>(GetPolygonVertexIndex(pPolygonIndex) + pPositionInPolygon)];
}

bool FbxMesh::GetPolygonVertexNormals(FbxArray<FbxVector4>& pNormals) const {
  pNormals.Clear();
  if (!hasNormals_) return false;
  pNormals.Resize(GetPolygonVertexCount());
  const bool identity = normalCornerValue_.empty();
  for (int k = 0; k < GetPolygonVertexCount(); ++k) {
    const double* n = &normals_[3 * static_cast<size_t>(identity ? k : normalCornerValue_[static_cast<size_t>(k)])];
    pNormals[k] = FbxVector4(n[0], n[1], n[2]);
  }
  return true;
}

bool FbxMesh::GetPolygonVertexUVs(const char* pUVSetName, FbxArray<FbxVector2>& pUVs,
                                  FbxArray<int>* pUnmappedUVId) const {
  pUVs.Clear();
  if (pUnmappedUVId) pUnmappedUVId->Clear();
  for (const UVSet& set : uvSets_) {
    if (pUVSetName && set.name != pUVSetName) continue;
    pUVs.Resize(GetPolygonVertexCount());
    const bool identity = set.cornerValue.empty();
    for (int k = 0; k < GetPolygonVertexCount(); ++k) {
      const double* uv = &set.values[2 * static_cast<size_t>(identity ? k : set.cornerValue[static_cast<size_t>(k)])];
      pUVs[k] = FbxVector2(uv[0], uv[1]);
    }
    return true;
  }
  return false;
}

FbxImporter* FbxImporter::Create(FbxManager* pManager, const char* pName) {
  return pManager ? pManager->Adopt(new FbxImporter(pManager, pName)) : nullptr;
}

namespace {

// Reads a whole regular file. False with the reason in message otherwise: a pipe or a
// device is refused before anything is read from it (it may never end), and a file that
// holds fewer bytes than its size said when it is read (it shrank meanwhile) is refused.
bool ReadWholeFile(const char* path, std::vector<unsigned char>& data, FbxStatus& status) {
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      status.SetCode(FbxStatus::eFailure, "File not found");
    else
      status.SetCode(FbxStatus::eFailure, "File could not be opened: %s", std::strerror(errno));
    return false;
  }
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (!ok) {
    status.SetCode(FbxStatus::eFailure, "File could not be read: %s", std::strerror(errno));
  } else if (!S_ISREG(info.st_mode)) {
    ok = false;
    status.SetCode(FbxStatus::eFailure, "File could not be read: it is %s, not a regular file",
                   S_ISDIR(info.st_mode)    ? "a directory"
                   : S_ISFIFO(info.st_mode) ? "a pipe"
                   : S_ISCHR(info.st_mode)  ? "a character device"
                   : S_ISBLK(info.st_mode)  ? "a block device"
                                            : "a socket");
  } else {
    const size_t size = static_cast<size_t>(info.st_size);
    data.resize(size);
    size_t got = 0;
    while (ok && got < size) {
      ssize_t n = read(fd, data.data() + got, size - got);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n == 0) {
        ok = false;
        status.SetCode(FbxStatus::eFailure, "File could not be read: it ended after %zu of its %zu bytes", got, size);
      } else if (errno != EINTR) {
        ok = false;
        status.SetCode(FbxStatus::eFailure, "File could not be read: %s", std::strerror(errno));
      }
    }
  }
  close(fd);
  if (!ok) data = {};
  return ok;
}

}  // namespace

bool FbxImporter::Initialize(const char* pFileName, int, FbxIOSettings*) {
  ready_ = false;
  version_ = 0;
  data_ = {};
  status_.Clear();
  if (!pFileName) {
    status_.SetCode(FbxStatus::eFailure, "File not found");
    return false;
  }
  if (!ReadWholeFile(pFileName, data_, status_)) return false;
  zr::fbx::Header header;
  switch (zr::fbx::ReadHeader(data_, header)) {
    case zr::fbx::HeaderCheck::NotFbx:
      data_ = {};
      status_.SetCode(FbxStatus::eInvalidFile, "Unexpected file type");
      return false;
    case zr::fbx::HeaderCheck::UnsupportedVersion:
      data_ = {};
      status_.SetCode(FbxStatus::eInvalidFileVersion, "File version %u is not supported", header.version);
      return false;
    case zr::fbx::HeaderCheck::Ok:
      break;
  }
  version_ = header.version;
  ready_ = true;
  return true;
}

bool FbxImporter::Import(FbxDocument* pDocument, bool) {
  FbxScene* scene = dynamic_cast<FbxScene*>(pDocument);
  if (!ready_ || !scene) {
    status_.SetCode(FbxStatus::eFailure, ready_ ? "No scene to import into" : "Importer not initialized");
    return false;
  }
  ready_ = false;
  zr::fbx::Header header;
  zr::fbx::ReadHeader(data_, header);
  zr::fbx::Node root;
  std::string error;
  bool parsed = header.format == zr::fbx::Format::Binary ? zr::fbx::ReadBinary(data_, root, error)
                                                         : zr::fbx::ReadAscii(data_, root, error);
  data_ = {};
  if (!parsed) {
    status_.SetCode(FbxStatus::eInvalidFile, "File is corrupted: %s", error.c_str());
    return false;
  }
  if (!zr::fbx::ReadScene(root, *scene, error)) {
    status_.SetCode(FbxStatus::eInvalidFile, "File is corrupted: %s", error.c_str());
    return false;
  }
  status_.Clear();
  return true;
}

bool FbxImporter::GetFileVersion(int& pMajor, int& pMinor, int& pRevision) const {
  if (version_ == 0) return false;
  pMajor = static_cast<int>(version_ / 1000);
  pMinor = static_cast<int>(version_ / 100 % 10);
  pRevision = static_cast<int>(version_ / 10 % 10);
  return true;
}
