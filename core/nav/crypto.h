// The tax authority's primitives: SHA3-512, SHA-512, AES-128 decryption, Base64 and the exchange token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Texts are read up to their first NUL byte; digests are 128 upper-case hexadecimal digits.

// The Keccak-f[1600] permutation (24 rounds) of 25 little-endian lanes, in place.
void keccak_f1600(std::uint64_t state[25]);
// SHA3-512 of `length` bytes; fills and returns the 64-byte `out`.
std::uint8_t* sha3_512(const std::uint8_t* input, std::size_t length, std::uint8_t out[64]);
std::string sha3_512_hex(std::string text);

// One padded SHA-512 block: sixteen big-endian 64-bit words.
struct Sha512Block {
    std::uint64_t w[16];
};
// The padded message of the C string `input`; `block_count` receives the number of blocks.
std::vector<Sha512Block> sha512_pad(const char* input, std::size_t& block_count);
// Compresses `block_count` blocks from the standard initial value; `out` receives H0-H7.
void sha512_transform(const std::vector<Sha512Block>& blocks, std::size_t block_count, std::uint64_t out[8]);
std::string sha512_hex(std::string text);

// Steps of the AES inverse cipher on a 16-byte state, in place.
void inv_sub_bytes(std::uint8_t state[16]);
void inv_shift_rows(std::uint8_t state[16]);
void inv_mix_columns(std::uint8_t state[16]);
// AES-128 decryption of one 16-byte block in place.
void aes128_decrypt_block(std::uint8_t block[16], const std::uint8_t key[16]);

// Decodes the Base64 text of `length` bytes in place and returns the decoded length. Bytes outside
// the alphabet and every "=" are skipped; a NUL byte follows the decoded bytes, so `bytes` must
// hold at least length + 1 bytes (a std::string's data() does).
std::size_t base64_decode(std::size_t length, char* bytes);

// The plain text of the tax authority's exchange token: Base64, AES-128-ECB under the first 16
// characters of `key`, PKCS#7 padding (not checked). A key shorter than 16 characters or a token
// with nothing to decode is refused: the result is empty and `error`, when given, says why.
std::string decrypt_exchange_token(std::string token, std::string key, std::string* error = nullptr);
