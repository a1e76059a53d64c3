#pragma once
// Filling one entry of a ZIP archive while it is saved: the source's bytes are read, their CRC-32
// computed and written into the output stream, stored or deflated, and every value that the entry's
// headers carry is set on the item.
#include <cstdint>
#include <string>

#include "archiver/runtime/kf_streams.h"
#include "archiver/zip/kf_zip_archive.h"

namespace tarvel::archiver {

// EKfZipLimit naming the file when an entry of that size cannot be held by the format.
void KfCheckEntrySize(std::int64_t size, const std::string& name);
// The item from its source file, opened for reading with others denied writing ("Cannot open file"
// when that fails). The output stream must be empty.
void KfPackFile(TKfZipArchive& archive, TKfZipItem& item, TStream& out);
// The item from the input stream, from its position to its end.
void KfPackStream(TKfZipArchive& archive, TKfZipItem& item, TStream& out, TStream& in);
// The bytes stored as they are; the uncompressed size is the number of bytes read.
void KfStoreEntry(TKfZipArchive& archive, TKfZipItem& item, TStream& out, TStream& in);
// The bytes as a raw deflate stream (method 8). This system has no compressor: the stream is made of
// deflate's stored blocks, valid for every reader and never smaller than the input.
void KfDeflateEntry(TKfZipArchive& archive, TKfZipItem& item, TStream& out, TStream& in);

}  // namespace tarvel::archiver
