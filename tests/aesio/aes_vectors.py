# AES against the published vectors: the cipher examples for the three key
# lengths, and the ECB, CBC and CTR examples for each key length, run as one
# call, block by block and in place, and decrypted back.
import aesio
from binascii import hexlify, unhexlify

def h(b):
    return hexlify(b).decode()

# Cipher examples: key 00 01 02 ..., plaintext 00 11 22 ... ff.
CIPHER = [
    ("000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"),
    ("000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"),
    ("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"),
]
for key, ct in CIPHER:
    a = aesio.AES(unhexlify(key))
    out = bytearray(16)
    a.encrypt_into(unhexlify("00112233445566778899aabbccddeeff"), out)
    back = bytearray(16)
    a.decrypt_into(out, back)
    print("cipher", len(key) * 4, h(out) == ct, h(back))

PT = unhexlify("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
KEYS = {
    128: "2b7e151628aed2a6abf7158809cf4f3c",
    192: "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
    256: "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
}
CBC_IV = unhexlify("000102030405060708090a0b0c0d0e0f")
CTR_IV = unhexlify("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
MODES = [
    ("ECB", aesio.MODE_ECB, None, {
        128: "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
             "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
        192: "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
             "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
        256: "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
             "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"}),
    ("CBC", aesio.MODE_CBC, CBC_IV, {
        128: "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
             "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
        192: "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
             "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
        256: "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
             "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"}),
    ("CTR", aesio.MODE_CTR, CTR_IV, {
        128: "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
             "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee",
        192: "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
             "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050",
        256: "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
             "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"}),
]

def run(mode, key, iv, data, step, decrypt, in_place):
    a = aesio.AES(unhexlify(key), mode, iv)
    out = bytearray(data)
    for i in range(0, len(data), step):
        piece = memoryview(out)[i:i + step]
        src = piece if in_place else bytes(piece)
        if decrypt:
            a.decrypt_into(src, piece)
        else:
            a.encrypt_into(src, piece)
    return bytes(out)

for name, mode, iv, table in MODES:
    for bits in (128, 192, 256):
        ct = unhexlify(table[bits])
        key = KEYS[bits]
        # ECB takes one block per call; the chained modes also take the
        # whole message at once.
        steps = (16,) if mode == aesio.MODE_ECB else (16, 32, 64)
        results = []
        for step in steps:
            for in_place in (False, True):
                results.append(run(mode, key, iv, PT, step, False, in_place) == ct)
                results.append(run(mode, key, iv, ct, step, True, in_place) == PT)
        print(name, bits, all(results), len(results))
