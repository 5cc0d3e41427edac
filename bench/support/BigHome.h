#pragma once

#include <string>
#include <vector>

// The bulk of the benchmarks' synthetic homes: many ordinary files among the models, and libraries of
// many GGUF files. Plain POSIX calls, so hundreds of thousands of files take seconds; any failure to
// write ends the program with a message.
namespace tarnwell::bench {

// Makes `path` and every folder above it.
void makeFolders(const std::string& path);

// A file of `contents`, made `size` bytes long with a hole (model files take no disk).
void putFile(const std::string& path, const std::string& contents, long long size = 0);

// A GGUF header naming its architecture, as small as a reader accepts.
std::string smallGGUFHeader();

// Ordinary files number `from` to `to` (exclusive) of `contents`, four folders deep below the roots in
// turn: <root>/misc/aN/bN/cN/<name>, 2,500 folders a root. Names are "file<number>.txt", or with
// `nameLength` > 0 that many hexadecimal digits, as a Hugging Face cache names its blobs. With
// `modelLikeNames` they end in .json, .bin and .safetensors in turn instead, as the records of a dataset or
// the shards of checkpoints are named: names the walks for models list.
void writeOrdinaryFiles(const std::vector<std::string>& roots, int from, int to, int nameLength,
                        const std::string& contents, bool modelLikeNames = false);

// A small GGUF header naming its architecture and, as `general.name`, the model.
std::string namedGGUFHeader(const std::string& name);

// `count` GGUF files with weights of a hole, a hundred to a folder, in <folder>/shelfN/model<number>.gguf,
// each header naming its model apart from the others' ("Qwen 2 1B Instruct"), as converted models do.
void writeGGUFLibrary(const std::string& folder, int count);

} // namespace tarnwell::bench
