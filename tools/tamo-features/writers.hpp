// SPDX-License-Identifier: Apache-2.0
// Feature writers, one per output format, fed rows as the stream returns
// them. npy and HTK put the number of rows in their header: on an output
// that can be rewritten in place the header is reserved and patched at the
// end; on any other (a pipe) the rows are held until the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "matrix.hpp"

namespace tamo_features {

enum class Format { csv, npy, htk, kaldi };

struct WriteOptions {
    bool raw = false;       // Q8 integers instead of natural units (csv, npy, kaldi)
    std::string utterance;  // Kaldi utterance id
};

// Where a writer's bytes go.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual std::uint64_t position() const = 0;
    // True when bytes already written can be rewritten with patch().
    virtual bool patchable() const = 0;
    virtual void patch(std::uint64_t at, std::string_view bytes) = 0;
};

// Bytes kept in memory; PATCHABLE chooses which of a writer's paths runs.
class StringSink : public Sink {
public:
    explicit StringSink(bool patchable = true) : patchable_(patchable) {}
    void write(std::string_view bytes) override { data.append(bytes); }
    std::uint64_t position() const override { return data.size(); }
    bool patchable() const override { return patchable_; }
    void patch(std::uint64_t at, std::string_view bytes) override { data.replace(at, bytes.size(), bytes); }
    std::string data;

private:
    bool patchable_;
};

class FeatureWriter {
public:
    // Writes what precedes the rows. DIM values a row.
    FeatureWriter(Format format, Sink &sink, const WriteOptions &opt, int dim);
    // Rows of CHUNK, consecutive with those before; CHUNK.first_block is the
    // frame start of its first row.
    void rows(const FeatureMatrix &chunk);
    // Writes what follows the rows (and the count into a reserved header).
    // Throws std::runtime_error when the format cannot hold the count.
    void finish();

private:
    Format format_;
    Sink &sink_;
    WriteOptions opt_;
    int dim_;
    std::uint64_t rows_ = 0;
    std::uint64_t header_at_ = 0;
    bool held_ = false;  // rows held in memory until the count is known
    std::string buf_;
};

// Whole matrices at once; "time,c1,...": see docs.
std::string render_features(Format format, const FeatureMatrix &m, const WriteOptions &opt);

struct FormatInfo {
    Format format;
    std::string_view name;
    std::string_view extension;
    bool binary;
};

const FormatInfo &format_info(Format f);
std::optional<Format> parse_format(std::string_view name);
// The format whose file extension (".npy", any case) is EXT.
std::optional<Format> format_for_extension(std::string_view ext);

// A Q8 value as its exact decimal in natural units, or as the integer when RAW.
std::string format_value(std::int16_t q8, bool raw);

}  // namespace tamo_features
