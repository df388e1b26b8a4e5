# Geometry accessor functions over stored points and shapes.

statement ok
CREATE TABLE places (name TEXT, loc GEOMETRY(Point, 4326), shape GEOMETRY(Polygon)) WITH (index: none)

statement ok
INSERT INTO places (_key, name, loc, shape) VALUES ('p', 'here', 'POINT(1.5 2)', 'POLYGON((0 0, 1 0, 1 1, 0 0))')

query x y srid
SELECT ST_X(loc) AS x, ST_Y(loc) AS y, ST_SRID(loc) AS srid FROM places WHERE _key = 'p'
----
{"srid": 4326, "x": 1.5, "y": 2.0}

query j t
SELECT ST_AsGeoJSON(loc) AS j, ST_AsText(loc) AS t FROM places WHERE _key = 'p'
----
{"j": "{\"type\":\"Point\",\"coordinates\":[1.5,2]}", "t": "POINT(1.5 2)"}

query n m
SELECT length(ST_AsBinary(loc)) AS n, length(ST_AsEWKB(loc)) AS m FROM places WHERE _key = 'p'
----
{"m": 52, "n": 44}

query error parameter: st_x() takes a Point, as it does in PostGIS
SELECT ST_X(shape) AS x FROM places WHERE _key = 'p'

statement error `loc`: longitude is outside [-180, 180] (SQLSTATE 42804)
INSERT INTO places (_key, loc) VALUES ('far', 'POINT(200 0)')

restart

query t
SELECT ST_AsText(loc) AS t FROM places WHERE _key = 'p'
----
{"t": "POINT(1.5 2)"}
