-- A demo punch database: about 60 days of punches by a few hundred staff,
-- with entries and exits, weekends and a holiday without punches.
-- Date-times are stored as 'YYYY-MM-DD HH:MM:SS.SSS', the form in which the
-- SQLite ODBC driver sends its parameters.
CREATE TABLE marcacoes (
    id          integer PRIMARY KEY,
    dataval     datetime NOT NULL,
    datahora    datetime,
    sentido     smallint,
    empid       integer,
    empname     varchar(50),
    sentidochar varchar(10),
    diasemana   varchar(10),
    terminal    integer
);

CREATE TEMP TABLE first_names(i integer PRIMARY KEY, name text);
INSERT INTO first_names(name) VALUES
 ('Ana'),('João'),('Maria'),('José'),('Francisca'),('António'),('Beatriz'),('Manuel'),
 ('Inês'),('Rui'),('Catarina'),('Pedro'),('Sofia'),('Tiago'),('Mariana'),('Luís'),
 ('Leonor'),('Gonçalo'),('Carolina'),('Miguel'),('Marta'),('Nuno'),('Rita'),('Vítor');
CREATE TEMP TABLE surnames(i integer PRIMARY KEY, name text);
INSERT INTO surnames(name) VALUES
 ('Silva'),('Santos'),('Ferreira'),('Pereira'),('Oliveira'),('Costa'),('Rodrigues'),
 ('Martins'),('Jesus'),('Sousa'),('Fernandes'),('Gonçalves'),('Gomes'),('Lopes'),
 ('Marques'),('Alves'),('Almeida'),('Ribeiro'),('Pinto'),('Carvalho'),('Teixeira'),
 ('Moreira'),('Correia'),('Mendes'),('Nunes'),('Soares'),('Vieira'),('Monteiro'),
 ('Cardoso'),('Rocha'),('Neves'),('Coelho'),('Cruz'),('Cunha'),('Pires'),('Ramos'),
 ('Reis'),('Simões'),('Antunes'),('Conceição');

-- 320 staff, each with a first name and two surnames.
CREATE TEMP TABLE staff AS
WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 320)
SELECT 1000 + k AS empid,
       (SELECT name FROM first_names WHERE i = 1 + (k * 7) % 24) || ' ' ||
       (SELECT name FROM surnames WHERE i = 1 + (k * 13) % 40) || ' ' ||
       (SELECT name FROM surnames WHERE i = 1 + (k * 29 + 11) % 40) AS empname,
       k AS k
FROM n;

-- The 60 days up to yesterday; Saturdays, Sundays and one holiday have none.
CREATE TEMP TABLE days AS
WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < 60)
SELECT date('now', 'localtime', '-' || n || ' days') AS day,
       CAST(strftime('%w', date('now', 'localtime', '-' || n || ' days')) AS integer) AS wd,
       n
FROM d;
DELETE FROM days WHERE wd IN (0, 6) OR n = 23;

CREATE TEMP TABLE weekday_names(wd integer PRIMARY KEY, name text);
INSERT INTO weekday_names VALUES (0,'Domingo'),(1,'Segunda'),(2,'Terça'),(3,'Quarta'),
 (4,'Quinta'),(5,'Sexta'),(6,'Sábado');

-- Four punches a day for most staff (in, lunch out, lunch in, out), some
-- absent, times spread by a few minutes and seconds.
CREATE TEMP TABLE shifts(seq integer, sentido integer, base_minutes integer);
INSERT INTO shifts VALUES (1, 1, 8 * 60), (2, 2, 12 * 60 + 30), (3, 1, 13 * 60 + 30),
                          (4, 2, 17 * 60 + 30);

INSERT INTO marcacoes (dataval, datahora, sentido, empid, empname, sentidochar, diasemana, terminal)
SELECT days.day || ' 00:00:00.000',
       strftime('%Y-%m-%d %H:%M:%S',
                days.day || ' 00:00:00',
                '+' || (shifts.base_minutes + ((staff.k * 31 + days.n * 17 + shifts.seq * 7) % 41) - 20)
                    || ' minutes',
                '+' || ((staff.k * 13 + days.n * 5 + shifts.seq) % 60) || ' seconds')
           || '.' || printf('%03d', (staff.k * 97 + days.n * 31 + shifts.seq * 11) % 1000),
       shifts.sentido,
       staff.empid,
       staff.empname,
       CASE shifts.sentido WHEN 1 THEN 'Entrada' ELSE 'Saída' END,
       weekday_names.name,
       1 + staff.k % 4
FROM days
JOIN staff
JOIN shifts
JOIN weekday_names ON weekday_names.wd = days.wd
WHERE (staff.k * 7 + days.n * 3) % 23 <> 0
ORDER BY days.day, staff.empid, shifts.seq;

CREATE INDEX marcacoes_dataval ON marcacoes (dataval, datahora, sentido);
