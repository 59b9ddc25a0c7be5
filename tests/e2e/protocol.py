"""The network's and the data folder's formats, computed here independently of the program: coin
hashes, orders and symbols, the nodes' requests and answers, and the encrypted account file.
The fake nodes answer with these, the real node is asked with them, and the suites check the
program's output and files against them."""
import hashlib
import json
import secrets
import urllib.error
import urllib.request

# --- numbers and coins -------------------------------------------------------------------------

ZERO = "0" * 64


def hex64(value):
    """A 256-bit number as the program writes it: 64 upper-case hex digits."""
    return f"{value:064X}"


def hash_values(*values):
    """SHA3-256 of the values laid out as 32-byte little-endian words, as a number."""
    data = b"".join(v.to_bytes(32, "little") for v in values)
    return int.from_bytes(hashlib.sha3_256(data).digest(), "little")


def coin_order(coin_hex, wallet_hex):
    """A coin's order for a wallet: the leading zero bits of the hash of the two."""
    return 256 - hash_values(int(coin_hex, 16), int(wallet_hex, 16)).bit_length()


def symbol(order):
    """The symbol of an order: a letter for each ten orders, then the power of two within."""
    return chr(65 + order // 10) + str(2 ** (order % 10))


def random_coin():
    return secrets.token_hex(32).upper()


def coin_in_range(wallet_hex):
    """A coin the wallet may mine: the same upper 128 bits."""
    return wallet_hex[:32] + secrets.token_hex(16).upper()


def coin_outside_range(wallet_hex):
    top = int(wallet_hex[:32], 16) ^ (1 << 127)
    return f"{top:032X}" + secrets.token_hex(16).upper()


def transfer_message(coin, addr, counter):
    """What a transfer's signature signs: the hash of the coin, the address and the counter."""
    return hex64(hash_values(int(coin, 16), int(addr, 16), counter))


# --- the nodes' interface ----------------------------------------------------------------------

COINS = "/client/coins"
COIN_INFO = "/coin/info"
SEND = "/client/send"
NODE_LIST = "/node/list"


def coin_info(owner, order, counter):
    """A node's answer about one coin."""
    return {"owner": owner, "order": order, "counter": counter}


# Straight to a loopback node, whatever proxy the environment names.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def request(url, body=None, timeout=10):
    """(status, body text) of a GET of `url`, or of a POST of the JSON text `body`."""
    data = None if body is None else body.encode()
    req = urllib.request.Request(url, data=data, method="GET" if body is None else "POST")
    if body is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with OPENER.open(req, timeout=timeout) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


# --- the account file --------------------------------------------------------------------------

def _account_cipher(password):
    """AES-128-ECB keyed with the password's first 16 bytes, zero-filled."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    return Cipher(algorithms.AES(password.encode("utf-8")[:16].ljust(16, b"\0")), modes.ECB())


def encrypt_account(password, text):
    """The account file's bytes for the JSON `text`, zero-padded to whole blocks."""
    data = text.encode("utf-8")
    data += b"\0" * (-len(data) % 16)
    encryptor = _account_cipher(password).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def decrypt_account(password, data):
    """The JSON text of the account file's bytes, without its zero padding."""
    decryptor = _account_cipher(password).decryptor()
    return (decryptor.update(data) + decryptor.finalize()).rstrip(b"\0").decode("utf-8")


def account_record(wallets, validators, seed=None):
    """An account holding `wallets` ({public: private}, in order) and the node list
    `validators`; a random seed unless one is given."""
    return {"seed": seed if seed is not None else hex64(secrets.randbits(128) | 1),
            "wallets_map": dict(wallets), "wallets_seq": list(wallets),
            "validators": list(validators)}


def compact_json(value):
    return json.dumps(value, separators=(",", ":"))
