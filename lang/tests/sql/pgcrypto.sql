# The pgcrypto functions, evaluated when a statement is bound: in a SELECT without FROM and in
# written values.

query d
SELECT digest('abc', 'sha256') AS d
----
{"d": "\\xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}

query a b
SELECT digest('\x616263', 'md5') AS a, digest('abc', 'MD5') AS b
----
{"a": "\\x900150983cd24fb0d6963f7d28e17f72", "b": "\\x900150983cd24fb0d6963f7d28e17f72"}

query h
SELECT hmac('what do ya want for nothing?', 'Jefe', 'sha256') AS h
----
{"h": "\\x5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"}

query error Cannot use "sha3": No such hash algorithm (SQLSTATE 22023)
SELECT digest('abc', 'sha3') AS d

query e d
SELECT encode('abc', 'base64') AS e, decode('QQ==junk', 'base64') AS d
----
{"d": "\\x41", "e": "YWJj"}

query error invalid hexadecimal digit: "g" (SQLSTATE 22023)
SELECT decode('4g', 'hex') AS d

query c
SELECT crypt('U*U', '$2a$05$CCCCCCCCCCCCCCCCCCCCC.') AS c
----
{"c": "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"}

query c
params: ["p", "$2a$4$abcdefghijklmnopqrstuv"]
SELECT crypt($1, $2) AS c
----
{"c": "$2a$04$abcdefghijklmnopqrstuvdMegMbPN37MbpdEfAtP66w1z0RBCtLG"}

query c
SELECT crypt('x', '$1$abcdefghij$') AS c
----
{"c": "$1$abcdefgh$znAnv9M.XU2pRYfmSs46h/"}

query error invalid salt (SQLSTATE 22023)
SELECT crypt('p', '$2b$17$abcdefghijklmnopqrstuv') AS c

query error crypt: the DES and extended-DES formats are not built -- they are 56-bit schemes -- so a salt must be bcrypt (`$2a$`, from gen_salt('bf')) or md5-crypt (`$1$`) (SQLSTATE 0A000)
SELECT crypt('x', 'ab') AS c

query error crypt: a password holding a NUL byte cannot be hashed (SQLSTATE 22023)
params: ["a\u0000b"]
SELECT crypt($1, '$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW') AS c

query error crypt: a password holding a NUL byte cannot be hashed (SQLSTATE 22023)
params: ["a\u0000b"]
SELECT crypt($1, '$1$abcdefgh$znAnv9M.XU2pRYfmSs46h/') AS c

query error invalid salt (SQLSTATE 22023)
params: ["$1$ab\u0000cd$"]
SELECT crypt('a', $1) AS c

query error gen_salt: Incorrect number of rounds (SQLSTATE 22023)
SELECT gen_salt('bf', 17) AS s

query error Length not in range (SQLSTATE 39000)
SELECT gen_random_bytes(1025) AS r

query n
SELECT digest(NULL, 'md5') AS n
----
{"n": null}

query error function digest does not take 1 argument(s) (SQLSTATE 42883)
SELECT digest('abc') AS d

# A stored password hash, and a random value written with a row.
statement ok
CREATE TABLE users (pw TEXT, token TEXT) WITH (index: none)

statement ok
params: ["alice", "secret"]
INSERT INTO users (_key, pw, token) VALUES ($1, crypt($2, '$2b$04$abcdefghijklmnopqrstuv'), gen_random_bytes(4))

query pw
SELECT pw FROM users WHERE _key = 'alice'
----
{"pw": "$2b$04$abcdefghijklmnopqrstuv2r9OfJnfCsdneAXAGHnS4UpFFP8WIrW"}

query c
params: ["secret"]
SELECT crypt($1, '$2b$04$abcdefghijklmnopqrstuv2r9OfJnfCsdneAXAGHnS4UpFFP8WIrW') AS c
----
{"c": "$2b$04$abcdefghijklmnopqrstuv2r9OfJnfCsdneAXAGHnS4UpFFP8WIrW"}

query n
SELECT length(token) AS n FROM users WHERE _key = 'alice'
----
{"n": 10}
