my ($i, $acc, $hits) = (0, 0, 0);
while ($i < 2000000) {
    $acc = ($acc * 31 + int($i / 7) - ($i % 13) * 2 + (($i << 1) & 255)) % 1000003;
    if (($acc % 3 == 0 && $i > 10) || $acc < 100) { $hits = $hits + 1 }
    $i = $i + 1;
}
print "$acc $hits\n";
