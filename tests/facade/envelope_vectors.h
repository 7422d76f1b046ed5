// Fixed envelope vectors shared by the facade suite and the library-loading
// test (tests/dll), so that the DLL under Wine and the Linux shared library
// are compared with the same constants. The public-key texts: the SM2 sample
// key of GB/T 32918.5 Annex A (x || y) in both cases and with tails, and
// random texts for the remaining strides. Ciphertexts were made with
// `openssl enc -sm4-ecb` under the key derived by hand; the facade suite
// recomputes each with libgcrypt (Envelope.FixedVectors).
#pragma once

namespace facade_test {

struct EnvelopeVector {
    const char *pub_key;
    const char *plain;
    int plain_len;
    const char *cipher;
};

// Strides, in order: 1, 4, 1 (130 chars), 4 (129 chars), 6, 3, 2.
inline const EnvelopeVector kEnvelopeVectors[] = {
    {"09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6"
     "632F6072DA9AD13",
     "\x65\x6e\x63\x72\x79\x70\x74\x69\x6f\x6e\x20\x73\x74\x61\x6e\x64\x61\x72\x64", 19,
     "kjwP8sxJMhu6SaIBlcnMr+QcsE/NMmJEjFd1W8+hZ9U="},
    {"09f9df311e5421a150dd7d161e4bc5c672179fad1833fc076bb08ff356f35020ccea490ce26775a52dc6ea718cc1aa600aed05fbf35e084a6"
     "632f6072da9ad13",
     "\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x61\x62\x63\x64\x65\x66", 16,
     "Rskbz/gPaIP2BUydgmHPkXnWoXhl2klpQnYPJcm6Qj0="},
    {"09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6"
     "632F6072DA9AD137A",
     "\x00", 1, "flqPCI2uonyYUWGaZNWhLA=="},
    {"09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6"
     "632F6072DA9AD130",
     "\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41\x41"
     "\x41\x41\x41\x41\x41",
     33, "GzEOUDwTGz4c/VvIytCJOxsxDlA8Exs+HP1byMrQiTsQUAv+wbtroPEfiLL0fpZS"},
    {"A4C123B1612DD272D1371C17149D439536B3216FDAEEB975729FAE923D5A4FD12AABFE228F219E9CB0EB53F16947CCF25EC84D8DBC7425477"
     "0F58904DBA41ECC",
     "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b"
     "\x1c\x1d\x1e\x1f\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2a\x2b\x2c\x2d\x2e\x2f",
     48, "jskRdtvXwehzoqXbFLIkU2nA3G+PxK3PGbxY+6/gHE6D0VFdJtWbI9Fzb7fUvsSHE/mPY49QOQK+sD982h982Q=="},
    {"D440E50454F31AF3176813E02EA68EF786E4D3CEA27D26934B484E73CF575DCAD6BA2B0AEE0CA923732881584D8C4FA2815D2802827283E0A"
     "D84173581569969",
     "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b"
     "\x1c\x1d\x1e\x1f\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2a\x2b\x2c\x2d\x2e\x2f",
     48, "8AUuAImWmVoi7DuLt2isW5z/dQXbekb3Io7C6KBi28RyxfQ/Nx/QZhvbV5pPrS8V6SsRag8NkTXQCmHh1GMtWg=="},
    {"D97DCBEE500FE7EE5FC324BDB2E1142A21C402364F9572B85A8E48F687AB165C58AC5831BE38CB8CB4BA2E751989A01749DDB14F71010B93B"
     "7D946BF54074E32",
     "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b"
     "\x1c\x1d\x1e\x1f\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2a\x2b\x2c\x2d\x2e\x2f",
     48, "cSLaqwF6se4AGzHMewfwHmnzjzJXdKKjxq+8qF9u52bmoKw//l7dvcPmibjUBo17w7BpcIO/5HY5enSKmmPzJg=="},
};

}  // namespace facade_test
