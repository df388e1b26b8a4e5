# A text rank in ORDER BY orders the rows the WHERE admits and never changes which rows answer:
# over a typo-tolerant search() of the same text it ranks the terms the search matched, as
# search_score() does; any other row its terms do not match scores 0 and comes last.

statement ok
CREATE TABLE n (title TEXT)

statement ok
CREATE INDEX n_title ON n USING gin (to_tsvector('simple', title))

statement ok
INSERT INTO n (_key, title) VALUES ('a', 'physics lecture'), ('b', 'chemistry'), ('c', 'physics of sound waves')

query _key rowsort
SELECT _key FROM n WHERE search(title, 'phisics')
----
{"_key": "a"}
{"_key": "c"}

query _key
SELECT _key FROM n WHERE search(title, 'phisics') ORDER BY bm25(title, 'phisics') DESC
----
{"_key": "a"}
{"_key": "c"}

query _key
SELECT _key FROM n WHERE search(title, 'phisics') ORDER BY ts_rank(to_tsvector('simple', title), to_tsquery('simple', 'phisics')) DESC
----
{"_key": "a"}
{"_key": "c"}

query _key
SELECT _key FROM n WHERE search(title, 'phisics') ORDER BY bm25(title, 'phisics') DESC LIMIT 1
----
{"_key": "a"}

query _key
params: ["phisics"]
SELECT _key FROM n WHERE search(title, $1) ORDER BY bm25(title, $1) DESC
----
{"_key": "a"}
{"_key": "c"}

# Another text: the rows it does not match are kept, last.
query _key
SELECT _key FROM n WHERE search(title, 'phisics') ORDER BY bm25(title, 'sound') DESC
----
{"_key": "c"}
{"_key": "a"}

query _key
SELECT _key FROM n ORDER BY bm25(title, 'physics') DESC
----
{"_key": "a"}
{"_key": "c"}
{"_key": "b"}

query _key
SELECT _key FROM n WHERE _key = 'b' ORDER BY bm25(title, 'physics') DESC
----
{"_key": "b"}

query _key
params: ["sound"]
SELECT _key FROM n WHERE _key >= 'a' ORDER BY bm25(title, $1) DESC
----
{"_key": "c"}
{"_key": "a"}
{"_key": "b"}

# A WHERE that matches the order's own terms admits only rows they match.
query _key
SELECT _key FROM n WHERE to_tsvector('simple', title) @@ to_tsquery('simple', 'physics') ORDER BY ts_rank_cd(to_tsvector('simple', title), to_tsquery('simple', 'physics')) DESC
----
{"_key": "a"}
{"_key": "c"}

# search_score() is the mean over the query's words of the best weight of a term the row holds:
# it scores which terms a row holds, not how often or beside what, so rows holding the same
# terms tie (a and b, as every note of one topic in the demo does), the misspelt word itself
# weighs more than its neighbour, and a longer word after the last one less.
statement ok
CREATE TABLE bread (body TEXT)

statement ok
CREATE INDEX bread_body ON bread USING gin (to_tsvector('simple', body))

statement ok
INSERT INTO bread (_key, body) VALUES ('a', 'a sourdough loaf needs a starter'), ('b', 'a sourdough loaf needs a starter, flour, water and patience on a rainy morning'), ('c', 'sourdogh starter'), ('d', 'sourdough starters'), ('e', 'a sourdough loaf')

query _key score
SELECT _key, search_score() AS score FROM bread WHERE search(body, 'sourdogh starter') ORDER BY search_score() DESC
----
{"_key": "c", "score": 1.0}
{"_key": "a", "score": 0.75}
{"_key": "b", "score": 0.75}
{"_key": "d", "score": 0.6875}
