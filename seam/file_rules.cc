/*
 * Keeps what a read found as one reason and three flags, which the checks test later, throwing a
 * Failure when one forbids the step. The file's role decides which flags a failed read sets. The
 * checks change nothing, so they can be repeated.
 */
#include "seam/file_rules.h"

#include "seam/failure.h"

namespace kelvoran {

std::string UnableToRead(std::string_view shown) { return "Unable to read " + std::string(shown); }
std::string UnableToWrite(std::string_view shown) {
  return "Unable to write to " + std::string(shown);
}
std::string CannotCreate(std::string_view shown) {
  return "Cannot create file " + std::string(shown);
}
std::string UnableToList(std::string_view shown) {
  return "Unable to list folder " + std::string(shown);
}

void FileVerdict::Unreadable(std::string reason) {
  reason_ = std::move(reason);
  unread_ = role_ == FileRole::kLanguageFile;
  trusted_ = role_ != FileRole::kReference;
}

void FileVerdict::Decoded(TextEncoding encoding, bool complete, bool looks_unmarked_utf16,
                          std::string not_written_back) {
  // The last match wins: 8-bit text that looks like unmarked UTF-16 reports that, even if
  // `not_written_back` was given.
  reason_ = std::move(not_written_back);
  if (!complete) reason_ = kBrokenUtf16;
  if (looks_unmarked_utf16 && encoding == TextEncoding::kEightBit) reason_ = kUnmarkedUtf16;
  trusted_ = role_ != FileRole::kReference || reason_.empty();
}

void FileVerdict::Refuse(std::string reason) {
  reason_ = std::move(reason);
  // `trusted_` stays as it was, so CheckTrusted alone does not stop a refused reference;
  // CheckNotRefused does.
  refused_ = true;
}

void FileVerdict::CheckNotRefused() const {
  if (!refused_) return;
  if (role_ == FileRole::kReference) throw Failure(UnableToRead(shown_), reason_);
  FailWrite(reason_);
}

void FileVerdict::CheckTrusted() const {
  if (!trusted_) throw Failure(UnableToRead(shown_), reason_);
}

void FileVerdict::CheckWritable() const {
  if (!reason_.empty()) FailWrite(reason_);
}

void FileVerdict::CheckInStep() const {
  // A language file decoded only in part passes here, as Decoded leaves `unread_` alone;
  // CheckWritable stops its changes.
  if (unread_) FailWrite(reason_);
}

void FileVerdict::FailWrite(const std::string& reason) const {
  throw Failure(UnableToWrite(shown_), reason);
}

}  // namespace kelvoran
