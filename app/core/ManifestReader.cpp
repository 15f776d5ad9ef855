/*
 * Parses an export's JSON record into an output item and a list of input items, checking each
 * field against fixed bounds. Parse clears old results and refuses oversized text. It then reads
 * the output through ReadItem with the field "file" and each input with the field "path"; ReadItem
 * uses ReadText, ReadCount and IsDigest. A failure leaves the input list empty and an error naming
 * the part that failed.
 */
#include "app/core/ManifestReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <charconv>
#include <cmath>

namespace {

// Whole numbers a double holds exactly.
constexpr double kMaxExact = 9007199254740992.0; // 2^53

// Only exactly 64 characters from 0-9 and a-f pass, so a digest with an upper-case 'A' is refused.
bool IsDigest(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool ReadText(const QJsonObject& object, const char* name, std::string& value, std::string& error)
{
    const QJsonValue field = object.value(QLatin1String(name));
    // A missing field reads as undefined and fails here just like a field of the wrong type.
    if (!field.isString()) {
        error = std::string("\"") + name + "\" is not a text";
        return false;
    }
    value = field.toString().toStdString();
    // The bound counts UTF-8 bytes after conversion, so 4096 bytes may hold fewer characters.
    if (value.empty() || value.size() > CManifestReader::kMaxText) {
        error = std::string("\"") + name + "\" is empty or longer than " + std::to_string(CManifestReader::kMaxText) +
                " bytes";
        return false;
    }
    return true;
}

bool ReadCount(const QJsonObject& object, const char* name, uint64_t& value, std::string& error)
{
    const QJsonValue field = object.value(QLatin1String(name));
    const double number = field.toDouble(-1);
    // Above 2^53, neighbouring whole numbers cannot be told apart. The negated comparison also
    // refuses NaN, and a fraction such as 3.5 fails the floor test.
    if (!field.isDouble() || !(number >= 0) || number > kMaxExact || std::floor(number) != number) {
        error = std::string("\"") + name + "\" is not a whole number from 0 to 2^53";
        return false;
    }
    value = static_cast<uint64_t>(number);
    return true;
}

bool ReadItem(const QJsonValue& value, const char* pathField, CManifestReader::Item& item, std::string& error)
{
    if (!value.isObject()) {
        error = "a file entry is not an object";
        return false;
    }
    const QJsonObject object = value.toObject();
    if (!ReadText(object, pathField, item.path, error) || !ReadCount(object, "bytes", item.bytes, error) ||
        !ReadText(object, "sha256", item.sha256, error))
        return false;
    if (!IsDigest(item.sha256)) {
        error = "\"sha256\" is not 64 lower-case hexadecimal digits";
        return false;
    }
    // "pictures" is optional in an item and stays 0 when absent; Parse requires it for the output
    // alone.
    if (object.contains(QLatin1String("pictures")) && !ReadCount(object, "pictures", item.pictures, error))
        return false;
    // The record id is text (64 bits do not fit a JSON number's exact range); optional.
    const std::string record = object.value(QLatin1String("record")).toString().toStdString();
    int64_t id = -1;
    // from_chars takes no leading spaces or '+'. For "12x" it reads "12", and the end check
    // refuses it, so record stays -1.
    const auto [end, failure] = std::from_chars(record.data(), record.data() + record.size(), id);
    if (!record.empty() && failure == std::errc() && end == record.data() + record.size())
        item.record = id;
    return true;
}

} // namespace

bool CManifestReader::Parse(std::string_view text, std::string& error)
{
    // Clearing first means a failed parse never leaves data from an earlier record.
    m_output = {};
    m_inputs.clear();
    // The size bound is checked before parsing, so oversized text never reaches the JSON parser.
    if (text.size() > kMaxBytes) {
        error = "larger than " + std::to_string(kMaxBytes) + " bytes";
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = "not a JSON object (" + parseError.errorString().toStdString() + " at byte " +
                std::to_string(parseError.offset) + ")";
        return false;
    }
    const QJsonObject root = document.object();
    if (!ReadItem(root.value(QLatin1String("output")), "file", m_output, error)) {
        error = "output: " + error;
        return false;
    }
    // This is checked apart from ReadItem, which treats pictures as optional, because the verifier
    // compares the video's picture count.
    if (!root.value(QLatin1String("output")).toObject().contains(QLatin1String("pictures"))) {
        error = "output: no \"pictures\"";
        return false;
    }
    // The video lies beside its record: a name, never a path to elsewhere.
    if (m_output.path.find('/') != std::string::npos || m_output.path == "." || m_output.path == "..") {
        error = "output: \"file\" is not a file name";
        return false;
    }
    const QJsonValue inputs = root.value(QLatin1String("inputs"));
    // The number of inputs is checked before any of them is read.
    if (!inputs.isArray() || static_cast<size_t>(inputs.toArray().size()) > kMaxInputs) {
        error = "\"inputs\" is not a list of at most " + std::to_string(kMaxInputs) + " files";
        return false;
    }
    for (const QJsonValue& input : inputs.toArray()) {
        Item item;
        if (!ReadItem(input, "path", item, error)) {
            // Inputs are numbered from 1, so a fault in the third entry reads "input 3: ...".
            error = "input " + std::to_string(m_inputs.size() + 1) + ": " + error;
            // Items already read are dropped, so a refused record leaves no partial list.
            m_inputs.clear();
            return false;
        }
        m_inputs.push_back(std::move(item));
    }
    return true;
}
