# Graph search: breadth-first search over a dict of adjacency lists with
# int keys (distances from several sources, the connected components, a
# shortest path read back through parents) on a generated sparse graph.


def make_graph(n, edges, seed):
    g = {i: [] for i in range(n)}
    state = seed
    for _ in range(edges):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        a = (state >> 8) % n
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        b = (state >> 8) % n
        if a != b:
            g[a].append(b)
            g[b].append(a)
    return g


def bfs(g, src):
    dist = {src: 0}
    frontier = [src]
    while frontier:
        nxt = []
        for u in frontier:
            du = dist[u] + 1
            for v in g[u]:
                if v not in dist:
                    dist[v] = du
                    nxt.append(v)
        frontier = nxt
    return dist


def components(g):
    seen = set()
    sizes = []
    for start in g:
        if start in seen:
            continue
        seen.add(start)
        queue = [start]
        head = 0
        while head < len(queue):
            u = queue[head]
            head += 1
            for v in g[u]:
                if v not in seen:
                    seen.add(v)
                    queue.append(v)
        sizes.append(len(queue))
    return sorted(sizes, reverse=True)


def shortest_path(g, src, dst):
    parent = {src: None}
    queue = [src]
    head = 0
    while head < len(queue):
        u = queue[head]
        head += 1
        if u == dst:
            break
        for v in g[u]:
            if v not in parent:
                parent[v] = u
                queue.append(v)
    if dst not in parent:
        return None
    path = []
    while dst is not None:
        path.append(dst)
        dst = parent[dst]
    return path[::-1]


for seed in range(3):
    g = make_graph(3000, 4000, 5 + seed)
    reach = far = total = 0
    for src in range(0, 3000, 30):
        d = bfs(g, src)
        reach += len(d)
        far = max(far, max(d.values()))
        total += sum(d.values())
    comps = components(g)
    path = shortest_path(g, 1, 2999)
    print(reach, far, total, comps[:4], len(comps), len(path) if path else None)
    g = d = None
