/*
 * Turns records into the stored lists, pages and marks of an index. Add packs a record's code and
 * row into the page buffers and its words into the lists of the current block, and writes out a
 * page or block once it is full. Finish writes the partly filled rest, then the bucket names, the
 * vocabulary and the marks. Records are numbered by the order of the Add calls alone, so that
 * order must be the repository's, and Finish comes once, last. After a failed write m_ok stays
 * false and later writes are skipped.
 */
#include "index/IndexWriter.h"

#include <cstdint>

#include "index/CheckedValues.h"
#include "index/IndexLayout.h"
#include "index/PostingLists.h"
#include "platform/WordStemmer.h"
#include "text/TextSearch.h"

namespace tevo::tool {

void IndexWriter::Add(const _TEVOREPOSITORY_INFO& record) {
    AppendVarint(m_page, record.strErrorCode.size());
    m_page += record.strErrorCode;
    // Kind, model and title are packed in the order in which the listing reads them back; no field
    // names are stored, so both sides must change together.
    AppendVarint(m_rows, static_cast<std::uint32_t>(record.eErrorKind));
    for (const std::string* text : {&record.strModelName, &record.strTitle}) {
        AppendVarint(m_rows, text->size());
        m_rows += *text;
    }
    const std::uint32_t local = m_records % kBlockRecords;
    const auto field = [&](std::string_view text) {
        FieldWords(text, m_fieldWords);
        m_block.AddField(local, m_fieldWords);
    };
    const auto head = [&](std::string_view text) {
        field(text);
        m_heads.AddWords(local, m_fieldWords);
    };
    // Each name once; a name written again only stands where it stood.
    if (!record.strModelName.empty() && m_models.insert(record.strModelName).second) {
        // The name is the key and its value is empty, so a name met again after the set was
        // cleared just sets the same entry once more.
        if (m_ok && ConfigFailed(m_store.WriteString(kModels, record.strModelName, ""))) m_ok = false;
        if (m_models.size() >= kModelsKept) m_models.clear();
    }
    // The code's words must still be in m_fieldWords for the loop below, so no other field may be
    // split in between.
    head(record.strErrorCode);
    // The numbers its code's words end in, for a term of digits.
    m_numbers.clear();
    for (const std::string& word : m_fieldWords)
        if (const std::string_view number = CodeNumber(word); !number.empty()) m_numbers.push_back(NumberToken(number));
    if (!m_numbers.empty()) {
        m_block.AddWords(local, m_numbers);
        m_heads.AddWords(local, m_numbers);
    }
    head(record.strTitle);
    field(record.strModelName);
    field(record.strDescription);
    for (const std::string& step : record.vecResolve) field(step);
    // Counted before the tests, because WritePage and WriteBlock work out their number from
    // m_records - 1, the last record added. With 100 records to a page, say, the 100th gives 99 /
    // 100 = page 0.
    ++m_records;
    if (m_records % kCodesPerPage == 0) WritePage();
    if (m_records % kBlockRecords == 0) WriteBlock();
}

bool IndexWriter::Finish(std::uint64_t changes) {
    // A remainder of 0 means that Add has already written the last page, or that there were no
    // records at all.
    if (m_records % kCodesPerPage != 0) WritePage();
    if (m_records % kBlockRecords != 0) WriteBlock();
    std::string buckets;
    for (const std::string& bucket : m_buckets) {
        AppendVarint(buckets, bucket.size());
        buckets += bucket;
    }
    Write(kBuckets, kAllBuckets, buckets);
    Write(kVocabulary, kAllBuckets, m_vocabulary.Pack(SearchStemmer()));
    // The marks are plain values, read before anything else.
    WriteMark("changes", std::to_string(changes));
    WriteMark("records", std::to_string(m_records));
    WriteMark("words", WordForms());
    // Last: an index without it is an unfinished one.
    WriteMark("layout", kLayout);
    return m_ok;
}

void IndexWriter::Write(const std::string& section, const std::string& key, const std::string& value) {
    if (m_ok && ConfigFailed(WriteChecked(m_store, section, key, value))) m_ok = false;
}

void IndexWriter::WriteMark(const std::string& key, const std::string& value) {
    if (m_ok && ConfigFailed(m_store.WriteString(kMeta, key, value))) m_ok = false;
}

void IndexWriter::WritePage() {
    const std::string page = std::to_string((m_records - 1) / kCodesPerPage);
    Write(kCodes, page, m_page);
    Write(kRows, page, m_rows);
    m_page.clear();
    m_rows.clear();
}

void IndexWriter::WriteBlock() {
    const std::size_t block = (m_records - 1) / kBlockRecords;
    WriteLists(WordsSection(block), BucketOf, true, m_block, &BlockPostings::ForEachWord);
    // Has to come before Clear, since the vocabulary takes its words from the same block.
    m_block.ForEachWord([this](std::string_view word, const std::uint32_t*, std::size_t) { m_vocabulary.Add(word); });
    WriteLists(HeadsSection(block), BucketOf, false, m_heads, &BlockPostings::ForEachWord);
    WriteLists(PairsSection(block), PairBucketOf, false, m_block, &BlockPostings::ForEachPair);
    m_block.Clear();
    m_heads.Clear();
}

void IndexWriter::WriteLists(const std::string& section, std::string_view (*bucketOf)(std::string_view),
                             bool noteBuckets, const BlockPostings& postings,
                             void (BlockPostings::*walk)(const BlockPostings::Visit&) const) {
    std::string bucket, packed;
    const auto flush = [&] {
        // No bucket has been begun yet: the first token, or a walk without tokens.
        if (bucket.empty()) return;
        if (noteBuckets) m_buckets.insert(bucket);
        Write(section, bucket, packed);
    };
    (postings.*walk)([&](std::string_view token, const std::uint32_t* records, std::size_t count) {
        const std::string_view of = bucketOf(token);
        // A new name ends the bucket before it; one that came back later would be written a second
        // time under the same key.
        if (of != bucket) {
            flush();
            bucket.assign(of);
            packed.clear();
        }
        AppendPostingList(packed, token, records, count);
    });
    // The walk writes a bucket only when the next begins, so the last one is still waiting.
    flush();
}

}  // namespace tevo::tool
