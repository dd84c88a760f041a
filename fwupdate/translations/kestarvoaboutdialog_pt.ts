<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>KesTarvoAboutDialog</name>
    <message>
        <source>About This Tarvo Application</source>
        <translation>Sobre este aplicativo Tarvo</translation>
    </message>
    <message>
        <source>This Tarvo Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sub-Product Name (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrapped to Two Lines (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;additional_info&quot;&gt;Additional Information...&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;additional_info&quot;&gt;Informações adicionais...&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current state...</source>
        <translation>Estado atual...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>Copyright © %1 Tarvo. All rights reserved.</source>
        <translation>Copyright © %1 Tarvo. Todos os direitos reservados.</translation>
    </message>
    <message>
        <source>Tarvo and Folivane are trademarks of Tarvo, which may be registered in some countries.</source>
        <translation>Tarvo e Folivane são marcas comerciais da Tarvo, que podem estar registradas em alguns países.</translation>
    </message>
    <message>
        <source>This product</source>
        <translation>Este produto</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Sobre %1</translation>
    </message>
</context>
<context>
    <name>KesTarvoMoreInfoDialogClass</name>
    <message>
        <source>Additional Information</source>
        <translation>Informações adicionais</translation>
    </message>
</context>
</TS>
